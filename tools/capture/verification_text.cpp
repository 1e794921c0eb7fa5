// verify-log's text report: the capture as read, its runs, the blocks as each side
// logged them, where the capture ends inside the run, the lines that differ, the
// verdict.
#include <span>
#include <string>

#include "capture/verification_report.h"
#include "cli/counted.h"

namespace capture {
namespace {

// A difference's header and its first lines each, up to the first few differences.
constexpr size_t HUNKS_SHOWN = 20;
// This cap applies to missing and extra hunks, since a changed pair is printed whole by its
// header. A hunk of 8 missing lines shows 5 and then "... 3 more".
constexpr size_t HUNK_LINES_SHOWN = 5;

std::string number(size_t n)
{
    return std::to_string(n);
}

std::string line_count(size_t n)
{
    return cli::counted(n, "line", "lines");
}

// Dereferences v.capture without a test, so the verification must hold a parsed capture by the
// time it is printed.
std::string capture_line(const verification &v, const report_names &names)
{
    const parsed_capture &c = *v.capture;
    std::string out = "Capture " + names.capture + ": " + format_name(c.format) + " format, " +
                      encoding_name(c.encoding);
    // A format that shows tags gives the count of skipped lines even when it is 0. One without
    // tags gives the assumed tag instead, because nothing in its lines could confirm where they
    // came from.
    if (c.tag_shown) {
        out += "; " + line_count(c.other_tag_lines) + " of other tags skipped";
    } else {
        out += "; the format shows no tags: the capture is taken as filtered to the library's "
               "tag " +
               c.tag;
    }
    // The first line's number is printed only with a count above 0, as it points at nothing
    // otherwise.
    if (c.unrecognised > 0) {
        out += "; " + line_count(c.unrecognised) + " in no form of the format skipped, " +
               "the first at line " + number(c.first_unrecognised);
    }
    return out + "\n";
}

// The index counts from 0 and the printed run from 1, so index 0 reads "run 1".
std::string run_text(const capture_run &r, size_t index, bool compared)
{
    std::string out = "  run " + number(index + 1) + ": capture lines " +
                      number(r.first_line_number) + " to " + number(r.last_line_number) + ", " +
                      line_count(r.count);
    // The start time alone decides: when it is empty the end time is left out too.
    if (!r.start_time.empty()) {
        out += ", " + r.start_time + " to " + r.end_time;
    }
    return out + (compared ? ", compared" : "") + "\n";
}

// v.compared is an index from 0 into v.runs.runs. With 3 runs, 2 prints "run 3 (the last)" and 0
// prints "run 1 (--run)"; the last run gets the first wording however it was chosen.
std::string runs_text(const verification &v)
{
    const size_t count = v.runs.runs.size();
    std::string out = "Runs of the library in the capture: " + number(count) + "; compared: run " +
                      number(v.compared + 1) +
                      (v.compared + 1 == count ? " (the last)" : " (--run)") + "\n";
    if (v.runs.lines_before_first_run > 0) {
        out += "  before run 1: " + line_count(v.runs.lines_before_first_run) +
               " of a run whose start the log no longer held, not compared\n";
    }
    for (size_t i = 0; i < count; ++i) {
        out += run_text(v.runs.runs[i], i, i == v.compared);
    }
    return out;
}

// Both wordings give the same last step, line counts and numbers. A complete format call gets its
// own, because what is absent is then the items query rather than the rest of a step.
std::string end_text(const run_end &e)
{
    if (e.format_call_complete) {
        return "Run incomplete: the capture ends at line " + number(e.last_capture_line) +
               ", after the format call's last step (" + e.last_step + "); the items query's " +
               line_count(e.lines_not_reached) + ", from the workstation's line " +
               number(e.first_line_not_reached) +
               ", are not in it: the host had not queried the items when the capture was "
               "taken\n";
    }
    return "Run incomplete: the capture ends at line " + number(e.last_capture_line) + ", in " +
           e.last_step + "; the workstation's run goes on for " + line_count(e.lines_not_reached) +
           ", from its line " + number(e.first_line_not_reached) + "\n";
}

// Differences in a row that one header shows: missing lines after the same capture
// line, extra lines after the same workstation line; a changed line on its own.
bool same_hunk(const line_difference &first, const line_difference &next)
{
    if (first.kind != next.kind) {
        return false;
    }
    // Each kind is anchored on the side that lacks the lines: a missing line has a place in the
    // capture but no line there, an extra one the reverse. Equal anchors mean one gap.
    switch (first.kind) {
    case alignment_kind::missing:
        return next.capture_line == first.capture_line;
    case alignment_kind::extra:
        return next.workstation_line == first.workstation_line;
    case alignment_kind::changed:
    // Falls through to false, so two changed lines in a row still get a header each.
    case alignment_kind::same:
        break;
    }
    return false;
}

std::string hunk_header(std::span<const line_difference> hunk)
{
    const line_difference &d = hunk.front();
    const std::string noun = hunk.size() == 1 ? " line " : " lines ";
    const std::string span = hunk.size() == 1 ? "" : " to ";
    if (d.kind == alignment_kind::missing) {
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
    // Reached by what is neither missing nor extra. Both sides' texts go into the header itself,
    // which is why hunk_text adds no lines for a changed pair.
    return "  changed, capture line " + number(d.capture_line) + ", workstation line " +
           number(d.workstation_line) + ":\n    device:      " + d.device +
           "\n    workstation: " + d.workstation + "\n";
}

std::string hunk_text(std::span<const line_difference> hunk)
{
    std::string out = hunk_header(hunk);
    if (hunk.front().kind == alignment_kind::changed) {
        return out;
    }
    // Selects the side that has the lines: number and text both come from the workstation for
    // missing ones and from the device for extra ones. Mixing the two would print the anchor's
    // number beside each line.
    const bool missing = hunk.front().kind == alignment_kind::missing;
    for (size_t i = 0; i < hunk.size() && i < HUNK_LINES_SHOWN; ++i) {
        const line_difference &d = hunk[i];
        out += "    " + number(missing ? d.workstation_line : d.capture_line) + ": " +
               (missing ? d.workstation : d.device) + "\n";
    }
    if (hunk.size() > HUNK_LINES_SHOWN) {
        out += "    ... " + number(hunk.size() - HUNK_LINES_SHOWN) + " more\n";
    }
    return out;
}

// The totals count every difference before any grouping, so they stay complete when the hunks
// below are cut off at HUNKS_SHOWN.
std::string differences_text(const run_comparison &c)
{
    // Indexed by the kind's numeric value, so the values of alignment_kind must stay within 0 to
    // 3; a larger one would write past the array.
    size_t counts[4] = {};
    for (const line_difference &d : c.differences) {
        ++counts[static_cast<size_t>(d.kind)];
    }
    std::string out =
        "Lines that differ (line numbers and pointers aside): " + number(c.differences.size());
    if (!c.differences.empty()) {
        out += " (" + number(counts[static_cast<size_t>(alignment_kind::changed)]) + " changed, " +
               number(counts[static_cast<size_t>(alignment_kind::extra)]) + " extra, " +
               number(counts[static_cast<size_t>(alignment_kind::missing)]) + " missing)";
    }
    out += "\n";
    const std::span<const line_difference> all = c.differences;
    size_t hunks = 0;
    size_t first = 0;
    // Each pass prints one hunk and moves first to its end. Three missing lines with one anchor
    // and then a changed line give the ranges 0 to 3 and 3 to 4, ends excluded, which use up 2 of
    // the 20 hunks.
    for (; first < all.size() && hunks < HUNKS_SHOWN; ++hunks) {
        size_t end = first + 1;
        // Comparing with the hunk's first line is enough, since all its members share that line's
        // kind and anchor.
        while (end < all.size() && same_hunk(all[first], all[end])) {
            ++end;
        }
        out += hunk_text(all.subspan(first, end - first));
        first = end;
    }
    // The remainder is counted in lines, not hunks. Lines that hunk_text cut from a shown hunk are
    // not in it, as that hunk's own "more" line covers them.
    if (first < all.size()) {
        out += "  ... and " + cli::counted(all.size() - first, "more line", "more lines") +
               " that differ (--json lists every one)\n";
    }
    return out;
}

} // namespace

// Joins the sections in a fixed order, each ending in its own newline, so a section can be left
// out without disturbing its neighbours.
std::string verification_text(const verification &v, const report_names &names)
{
    std::string out = capture_line(v, names) + runs_text(v);
    out += "Workstation: " + names.dump + " through the library (" + names.library_build + "), " +
           line_count(v.workstation_lines) + "\n";
    out += "Blocks, from the lines each side logged:\n";
    for (const block_comparison &b : v.comparison.blocks) {
        out += "  " + block_summary(b) + "\n";
    }
    // The end of the capture is dereferenced only when it is set; a complete run has no such
    // paragraph.
    if (v.comparison.incomplete) {
        out += end_text(*v.comparison.incomplete);
    }
    out += differences_text(v.comparison);
    return out + "Verdict: " + verdict_text(v.result, v.comparison) + "\n";
}

} // namespace capture
