// verify-log's text report: the capture as read, its runs and the earlier ones of the
// compared run's process, the blocks as each side logged them, where the capture ends
// inside the run, the lines that differ, the verdict; with --all-runs a line a run.
#include <span>
#include <string>

#include "capture/verification_report.h"
#include "cli/counted.h"

namespace capture {
namespace {

// A difference's header and its first lines each, up to the first few differences.
constexpr size_t HUNKS_SHOWN = 20;
constexpr size_t HUNK_LINES_SHOWN = 5;
// Earlier runs a report names one by one, at most.
constexpr size_t EARLIER_RUNS_NAMED = 10;

std::string number(uint64_t n)
{
    return std::to_string(n);
}

std::string line_count(uint64_t n)
{
    return cli::counted(static_cast<size_t>(n), "line", "lines");
}

// Builds one long sentence: the format and encoding are stated in every case, and each further
// clause is added only when its count or line is not 0, so an ordinary capture gets a short line.
std::string capture_line(const capture_info &c, const std::string &name)
{
    std::string out = "Capture " + name + ": ";
    if (c.section) {
        const read_section &s = *c.section;
        out += "a bug report, its section " + s.name + " (lines " + number(s.header_line) + " to " +
               number(s.last_line) + ") read, " +
               cli::counted(c.other_sections, "other section", "other sections") + " skipped; ";
    }
    out += std::string(format_name(c.format)) + " format, " + encoding_name(c.encoding);
    // Without tags in the format, lines of other tags can't be told apart or counted. The report
    // then states the assumption that the capture was filtered beforehand, instead of a count of
    // skipped lines.
    if (c.tag_shown) {
        out += "; " + line_count(c.other_tag_lines) + " of other tags skipped";
    } else {
        out += "; the format shows no tags: the capture is taken as filtered to the library's "
               "tag " +
               c.tag;
    }
    if (c.unrecognised > 0) {
        out += "; " + line_count(c.unrecognised) + " in no form of the format skipped, " +
               "the first at line " + number(c.first_unrecognised);
    }
    if (c.repeat_lines > 0) {
        out += "; " + cli::counted(c.repeat_lines, "repeat line", "repeat lines") +
               " of the log daemon (\"identical N lines\") stand for " +
               line_count(c.squashed_lines) + " of the tag, read as those lines";
    }
    if (c.unpaired_repeat_lines > 0) {
        out += "; " + cli::counted(c.unpaired_repeat_lines, "repeat line", "repeat lines") +
               " of the log daemon not between two equal lines of the tag skipped";
    }
    // 0 means that the last line was complete; any other value is its line number.
    if (c.cut_line > 0) {
        out += "; its last line, " + number(c.cut_line) + ", is cut short (it has no line end)";
    }
    return out + "\n";
}

// Serves both the listed runs and a compared run that lies beyond the list, so the index is passed
// in and not taken from a position in the list.
std::string run_text(const capture_run &r, size_t index, bool compared)
{
    std::string out = "  run " + number(index + 1) + ": capture lines " +
                      number(r.first_line_number) + " to " + number(r.last_line_number) + ", " +
                      line_count(r.count);
    if (r.squashed_lines > 0) {
        out += " (" + number(r.squashed_lines) + " of them squashed)";
    }
    // The start time alone decides whether the pair is printed, so a record with a start time is
    // expected to have an end time as well.
    if (!r.start_time.empty()) {
        out += ", " + r.start_time + " to " + r.end_time;
    }
    return out + (compared ? ", compared" : "") + "\n";
}

std::string runs_text(const verification &v)
{
    const size_t count = v.runs.run_count;
    // The compared run counts as the last when its number equals the total count of runs, not the
    // length of the list, which may be shorter.
    std::string out = "Runs of the library in the capture: " + number(count) + "; compared: run " +
                      number(v.compared + 1) +
                      (v.compared + 1 == count ? " (the last)" : " (--run)") + "\n";
    if (v.runs.lines_before_first_run > 0) {
        out += "  before run 1: " + line_count(v.runs.lines_before_first_run) +
               " of a run whose start the log no longer held, not compared\n";
    }
    for (size_t i = 0; i < v.runs.runs.size(); ++i) {
        out += run_text(v.runs.runs[i], i, i == v.compared);
    }
    // The list can hold fewer runs than were found. With 300 runs, 200 of them listed and index
    // 250 compared, the loop above marks none as compared; this prints "... and 100 more runs, not
    // listed" and then the line of run 251.
    if (v.runs.runs.size() < count) {
        out += "  ... and " + cli::counted(count - v.runs.runs.size(), "more run", "more runs") +
               ", not listed\n";
        // Beyond the list, the record comes from compared_run, because v.runs.runs has no entry at
        // that index.
        if (v.compared >= v.runs.runs.size()) {
            out += run_text(v.compared_run, v.compared, true);
        }
    }
    return out;
}

std::string history_text(const process_history &h)
{
    // An empty string, without a newline, leaves the whole line out of the report.
    if (h.earlier.empty()) {
        return "";
    }
    std::string out = h.pid ? "Earlier runs of its process (pid " + std::to_string(*h.pid) + "): "
                            : "Earlier runs (the format shows no pid: taken as its process's): ";
    // Names the first runs up to the limit and counts the rest: 13 earlier runs give ten numbers
    // and "and 3 more".
    for (size_t i = 0; i < h.earlier.size() && i < EARLIER_RUNS_NAMED; ++i) {
        out += (i == 0 ? "run " : ", ") + number(h.earlier[i] + 1);
    }
    if (h.earlier.size() > EARLIER_RUNS_NAMED) {
        out += " and " + number(h.earlier.size() - EARLIER_RUNS_NAMED) + " more";
    }
    out += h.mask != 0 ? "; the failures they published: " + mask_text(h.mask)
                       : "; they published no failure";
    return out + "\n";
}

std::string workstation_text(const verification &v, const report_names &names)
{
    // The dumps are joined in replay order: for A and B this gives " after A, then B". The leading
    // space is part of the text, so the return below only has to put a comma before it, and an
    // empty list adds nothing at all.
    std::string after;
    for (const std::string &a : names.after) {
        after += (after.empty() ? " after " : ", then ") + a;
    }
    return "Workstation: " + names.dump + " through the library (" + names.library_build + ")" +
           (after.empty() ? "" : "," + after + " in the same loaded library") + ", " +
           line_count(v.workstation_lines) + "\n";
}

std::string end_text(const run_end &e)
{
    // Here the format call logged all its steps and only the items query's lines are absent. That
    // is worded as a capture taken early, not as a run cut off in the middle of a step.
    if (e.format_call_complete) {
        return "Run incomplete: the capture ends at line " + number(e.last_capture_line) +
               ", after the format call's last step (" + e.last_step + "); the items query's " +
               line_count(e.lines_not_reached) + ", from the workstation's line " +
               number(e.first_line_not_reached) +
               ", are not in it: the host had not queried the items when the capture was "
               "taken\n";
    }
    // There are three endings. A cut line that matches the start of the workstation's next line
    // replaces the place altogether; a cut line that doesn't is named after the last line reached;
    // without a cut line, only the last line reached is given.
    std::string where = "at line " + number(e.last_capture_line);
    if (e.cut_line_starts_next) {
        where = "inside its line " + number(e.cut_line) +
                " (which has no line end: the start of the workstation's line " +
                number(e.first_line_not_reached) + ")";
    } else if (e.cut_line != 0) {
        where += ", cut inside its line " + number(e.cut_line) + " after it (no line end)";
    }
    return "Run incomplete: the capture ends " + where + ", in " + e.last_step +
           "; the workstation's run goes on for " + line_count(e.lines_not_reached) +
           ", from its line " + number(e.first_line_not_reached) + "\n";
}

// Differences in a row that one header shows: missing lines after the same capture
// line, extra lines after the same workstation line; a changed line on its own.
bool same_hunk(const line_difference &first, const line_difference &next)
{
    if (first.kind != next.kind) {
        return false;
    }
    switch (first.kind) {
    case alignment_kind::missing:
        return next.capture_line == first.capture_line;
    case alignment_kind::extra:
        return next.workstation_line == first.workstation_line;
    case alignment_kind::changed:
    case alignment_kind::same:
        break;
    }
    return false;
}

std::string squashed_mark(const line_difference &d)
{
    return d.squashed ? " (squashed)" : "";
}

std::string earlier_state_text(const line_difference &d)
{
    return d.earlier_state.empty() ? "" : "      earlier state: " + d.earlier_state + "\n";
}

// The hunk must not be empty, as its front is read at once. For missing and extra lines, front and
// back give the range, which relies on the differences being in line order.
std::string hunk_header(std::span<const line_difference> hunk)
{
    const line_difference &d = hunk.front();
    const std::string noun = hunk.size() == 1 ? " line " : " lines ";
    const std::string span = hunk.size() == 1 ? "" : " to ";
    if (d.kind == alignment_kind::missing) {
        // A capture_line of 0 means that no line of the run comes before the gap, so there is no
        // number to name.
        return std::string("  missing, ") +
               (d.capture_line == 0 ? "at the run's start"
                                    : "after capture line " + number(d.capture_line)) +
               ": workstation" + noun + number(d.workstation_line) +
               (hunk.size() == 1 ? "" : span + number(hunk.back().workstation_line)) + "\n";
    }
    if (d.kind == alignment_kind::extra) {
        return std::string("  extra, ") +
               (d.workstation_line == 0 ? "before workstation line 1"
                                        : "after workstation line " + number(d.workstation_line)) +
               ": capture" + noun + number(d.capture_line) +
               (hunk.size() == 1 ? "" : span + number(hunk.back().capture_line)) + "\n";
    }
    // A changed line is a hunk of its own, so both texts go into the header, one above the other
    // for comparison.
    return "  changed, capture line " + number(d.capture_line) + ", workstation line " +
           number(d.workstation_line) + ":\n    device:      " + d.device + squashed_mark(d) +
           "\n    workstation: " + d.workstation + "\n" + earlier_state_text(d);
}

std::string hunk_text(std::span<const line_difference> hunk)
{
    std::string out = hunk_header(hunk);
    // The header of a changed line already holds its texts; going on would print the device's line
    // again.
    if (hunk.front().kind == alignment_kind::changed) {
        return out;
    }
    const bool missing = hunk.front().kind == alignment_kind::missing;
    // At most HUNK_LINES_SHOWN lines are printed and the rest counted: a hunk of 8 shows five,
    // then "... 3 more".
    for (size_t i = 0; i < hunk.size() && i < HUNK_LINES_SHOWN; ++i) {
        const line_difference &d = hunk[i];
        // The number and text come from the side that has the line: the workstation for a missing
        // one, the capture for an extra one. Only device lines can carry the squashed mark.
        out += "    " + number(missing ? d.workstation_line : d.capture_line) + ": " +
               (missing ? d.workstation : d.device + squashed_mark(d)) + "\n" +
               earlier_state_text(d);
    }
    if (hunk.size() > HUNK_LINES_SHOWN) {
        out += "    ... " + number(hunk.size() - HUNK_LINES_SHOWN) + " more\n";
    }
    return out;
}

std::string differences_text(const run_comparison &c)
{
    // Indexed by the value of alignment_kind, as in run_check_json_text, so a new kind needs a
    // slot here too.
    size_t counts[4] = {};
    size_t explained = 0;
    for (const line_difference &d : c.differences) {
        ++counts[static_cast<size_t>(d.kind)];
        // A line that an earlier run's state explains is also counted under its kind. The
        // explained number is thus a part of the total and must not be added to it.
        explained += d.earlier_state.empty() ? 0 : 1;
    }
    std::string out =
        "Lines that differ (line numbers and pointers aside): " + number(c.differences.size());
    if (!c.differences.empty()) {
        out += " (" + number(counts[static_cast<size_t>(alignment_kind::changed)]) + " changed, " +
               number(counts[static_cast<size_t>(alignment_kind::extra)]) + " extra, " +
               number(counts[static_cast<size_t>(alignment_kind::missing)]) + " missing" +
               (explained > 0 ? "; " + number(explained) +
                                    " of them what earlier runs of the "
                                    "process left"
                              : "") +
               ")";
    }
    out += "\n";
    // A view of the comparison's own vector: the hunks cut from it below copy no lines and are
    // valid while c is.
    const std::span<const line_difference> all = c.differences;
    size_t hunks = 0;
    size_t first = 0;
    // Each round takes one whole hunk. end starts one past first, so the loop moves forward even
    // when the next difference belongs to another hunk. The limit counts hunks and not lines, so a
    // long gap uses up one of them.
    for (; first < all.size() && hunks < HUNKS_SHOWN; ++hunks) {
        size_t end = first + 1;
        while (end < all.size() && same_hunk(all[first], all[end])) {
            ++end;
        }
        out += hunk_text(all.subspan(first, end - first));
        first = end;
    }
    // first now stands at the start of the first hunk not shown, so what is left is counted in
    // lines: 25 changed lines give 20 hunks and "5 more lines". Lines left out within a shown hunk
    // are not in this number, as hunk_text reports them itself.
    if (first < all.size()) {
        out += "  ... and " + cli::counted(all.size() - first, "more line", "more lines") +
               " that differ (--json lists every one)\n";
    }
    return out;
}

std::string not_kept_text(uint64_t not_kept)
{
    // The shift by 20 turns bytes into MiB, so 8388608 would print as 8. Either limit, on lines or
    // on text, may be what stopped the keeping, hence the wording with "or".
    return not_kept == 0
               ? ""
               : "Run too long: its " + line_count(not_kept) + " past the first " +
                     number(RUN_LINES_KEPT_MAX) + " (or past " + number(RUN_TEXT_KEPT_SIZE >> 20) +
                     " MiB of text) were counted, not compared\n";
}

} // namespace

// Goes from what was read to what was compared and ends with the verdict. v.capture must point at
// a live capture_info, since the record doesn't own it.
std::string verification_text(const verification &v, const report_names &names)
{
    std::string out =
        capture_line(*v.capture, names.capture) + runs_text(v) + history_text(v.history);
    out += workstation_text(v, names);
    out += "Blocks, from the lines each side logged:\n";
    for (const block_comparison &b : v.comparison.blocks) {
        out += "  " + block_summary(b) + "\n";
    }
    // Depends on the comparison and not on the verdict, so the place where the capture ends is
    // shown whatever the verdict is.
    if (v.comparison.incomplete) {
        out += end_text(*v.comparison.incomplete);
    }
    out += not_kept_text(v.lines_not_kept);
    out += differences_text(v.comparison);
    return out + "Verdict: " + verdict_text(v.result, v.comparison) + "\n";
}

void all_runs_tally::add(const run_check &c)
{
    // To be called once for each run checked. Every verdict falls into exactly one case below, so
    // checked stays equal to same plus the sizes of the two lists.
    ++checked;
    worst = worse(worst, c.result);
    switch (c.result) {
    case verdict::same:
        ++same;
        break;
    case verdict::incomplete:
        incomplete.push_back(c.index);
        break;
    // Both verdicts mean that the run's lines differ from the workstation's, so they share a list;
    // worst still tells them apart.
    case verdict::not_same:
    case verdict::earlier_state:
        not_same.push_back(c.index);
        break;
    }
}

// Ends with a colon and a newline, as one run_check_text line for each run is meant to follow, and
// then all_runs_end_text.
std::string all_runs_head_text(const capture_info &capture, const capture_runs &runs,
                               const report_names &names)
{
    std::string out = capture_line(capture, names.capture);
    if (runs.lines_before_first_run > 0) {
        out += "Before run 1: " + line_count(runs.lines_before_first_run) +
               " of a run whose start the log no longer held, not checked\n";
    }
    return out + "Workstation: the library (" + names.library_build +
           "), each run's dump after those of the earlier runs of its process\n" +
           "Runs of the library in the capture: " + number(runs.run_count) +
           ", each checked against its dump:\n";
}

std::string run_check_text(const run_check &c)
{
    std::string out = "  run " + number(c.index + 1) + ": capture lines " +
                      number(c.record.first_line_number) + " to " +
                      number(c.record.last_line_number) + ", " + line_count(c.record.count);
    if (c.record.pid) {
        out += ", pid " + std::to_string(*c.record.pid);
    }
    out += ", " + c.dump;
    // One earlier run is named directly. For more, their number and the last one are given: with
    // three earlier runs, the last at index 3, this reads " after the 3 earlier runs of its
    // process, the last run 4".
    if (c.previous_in_process) {
        out += c.earlier_in_process == 1 ? " after run " + number(*c.previous_in_process + 1)
                                         : " after the " + number(c.earlier_in_process) +
                                               " earlier runs of its process, the last run " +
                                               number(*c.previous_in_process + 1);
    }
    out += ": " + verdict_text(c.result, c.comparison);
    // Gives only the number of lines that differ, to keep a run to one line.
    if (!c.comparison.differences.empty()) {
        out += " (" +
               cli::counted(c.comparison.differences.size(), "line differs", "lines differ") + ")";
    }
    return out + "\n";
}

std::string all_runs_end_text(const all_runs_tally &t)
{
    // Turns indices into run numbers and stops at the limit also used for a process's earlier
    // runs: of 12 runs, ten are named, then "and 2 more".
    const auto listed = [](const std::vector<size_t> &runs) {
        std::string out;
        for (size_t i = 0; i < runs.size() && i < EARLIER_RUNS_NAMED; ++i) {
            out += (i == 0 ? "" : ", ") + number(runs[i] + 1);
        }
        if (runs.size() > EARLIER_RUNS_NAMED) {
            out += " and " + number(runs.size() - EARLIER_RUNS_NAMED) + " more";
        }
        return out;
    };
    std::string out = "Verdict: " + number(t.same) + " of " +
                      cli::counted(t.checked, "run", "runs") + " the same EEPROM and decisions";
    if (!t.not_same.empty()) {
        out += "; not the same: " + std::string(t.not_same.size() == 1 ? "run " : "runs ") +
               listed(t.not_same);
    }
    if (!t.incomplete.empty()) {
        out += "; incomplete: run " + listed(t.incomplete);
    }
    return out + "\n";
}

} // namespace capture
