// The comparison of the chosen run, what its process's earlier runs explain of it, and
// the verdict.
#include "capture/verification.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "capture/library_text.h"
#include "reference_layout.h"

namespace capture {
namespace {

std::string hex(uint32_t v)
{
    // "0x", at most eight hex digits and the terminating null take 11 bytes, so any 32-bit value
    // fits.
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", v);
    return text;
}

// "PDAF, dual camera": the blocks whose bits the mask holds, in the library's order.
std::string blocks_of_mask(uint32_t mask)
{
    std::string out;
    for (const hostemu::block_layout &b : hostemu::blocks()) {
        if ((mask & b.error_bit) != 0) {
            out += (out.empty() ? "" : ", ") + std::string(b.title);
        }
    }
    return out;
}

// The indices count from 0 and the text from 1: {0} gives "run 1", {0, 2} gives "runs 1 and 3",
// and {0, 1, 2} gives "runs 1, 2 and 3".
std::string run_numbers(const std::vector<size_t> &indices)
{
    std::string out;
    for (size_t i = 0; i < indices.size(); ++i) {
        out += (i == 0                    ? ""
                : i + 1 == indices.size() ? " and "
                                          : ", ") +
               std::to_string(indices[i] + 1);
    }
    return (indices.size() == 1 ? "run " : "runs ") + out;
}

// The published failure line: the device's mask holds the workstation's and the bits the
// earlier runs published, and some of those only.
std::string mask_explanation(const line_difference &d, bool workstation_published,
                             const capture_runs &runs, const process_history &h)
{
    const std::optional<uint32_t> device = published_mask(d.device);
    if (!device || d.kind == alignment_kind::missing) {
        return "";
    }
    // Stays empty for an extra mask line when the workstation's run logged a mask on another line;
    // the test below then gives no explanation.
    std::optional<uint32_t> workstation;
    if (d.kind == alignment_kind::changed) {
        workstation = published_mask(d.workstation);
    } else if (!workstation_published) {
        workstation = 0; // the workstation's run published "ok", which logs no line
    }
    // The device's mask must be exactly the union. With 0x2 on the workstation and 0x3 from
    // earlier runs, only 0x3 on the device is explained; one more or one fewer bit is not. The
    // last test refuses the case where the earlier runs add no bit of their own.
    if (!workstation || *device != (*workstation | h.mask) || (h.mask & ~*workstation) == 0) {
        return "";
    }
    const uint32_t carried = h.mask & ~*workstation;
    std::vector<size_t> setters;
    for (const size_t i : h.earlier) {
        const capture_run *r = runs.record(i);
        // A run is named only if it published at least one of the carried bits; one whose bits are
        // all in the workstation's mask too is left out.
        if (r != nullptr && r->published_mask && (*r->published_mask & carried) != 0) {
            setters.push_back(i);
        }
    }
    return "the mask " + hex(*device) + " holds " + mask_text(carried) + ", which " +
           run_numbers(setters) + " of the process published before";
}

// The items query's line: each flag that differs is the one the latest earlier run
// reported (a block whose checksum fails keeps the flag it had).
std::string items_explanation(const line_difference &d, const process_history &h)
{
    if (d.kind != alignment_kind::changed || h.items_body.empty()) {
        return "";
    }
    const std::optional<std::string_view> device = items_body(d.device);
    const std::optional<std::string_view> workstation = items_body(d.workstation);
    if (!device || !workstation) {
        return "";
    }
    const std::vector<logged_number> dn = logged_numbers(*device);
    const std::vector<logged_number> wn = logged_numbers(*workstation);
    const std::vector<logged_number> en = logged_numbers(h.items_body);
    // Numbers are matched by position, so all three bodies need the same count of them and the
    // same text around them. The equal counts also keep wn[k] and en[k] in range in the loop
    // below.
    if (dn.size() != wn.size() || dn.size() != en.size() ||
        numbers_aside(*device, dn) != numbers_aside(*workstation, wn) ||
        numbers_aside(*device, dn) != numbers_aside(h.items_body, en)) {
        return "";
    }
    bool differs = false;
    for (size_t k = 0; k < dn.size(); ++k) {
        if (dn[k].text != wn[k].text) {
            // One differing number that is not the earlier run's leaves the whole line
            // unexplained. With device 1 0, workstation 1 1 and earlier 0 0, the second number is
            // explained, and the first is not checked against the earlier run because both sides
            // agree on it.
            if (dn[k].text != en[k].text) {
                return "";
            }
            differs = true;
        }
    }
    if (!differs) {
        return "";
    }
    return "the flags that differ are those run " + std::to_string(h.items_run + 1) +
           " of the process left (a block whose checksum fails keeps its flag)";
}

// Only where both sides decided every block alike can a published mask or a flag that
// differs come from an earlier run's state rather than from this run's own blocks.
void explain(run_comparison &c, const capture_runs &runs, const process_history &h,
             std::span<const std::string> workstation)
{
    // The workstation's blocks are judged without a cut step and so are never cut_short; a device
    // block that is cut short therefore makes the sides unlike, and no difference of the run gets
    // explained.
    const bool blocks_alike =
        std::all_of(c.blocks.begin(), c.blocks.end(),
                    [](const block_comparison &b) { return b.device == b.workstation; });
    if (h.earlier.empty() || !blocks_alike) {
        return;
    }
    // Looked up over the whole run, because an extra mask line on the device can be set against a
    // mask of 0 only if no workstation line publishes one.
    bool workstation_published = false;
    for (const std::string &line : workstation) {
        workstation_published = workstation_published || published_mask(line).has_value();
    }
    for (line_difference &d : c.differences) {
        d.earlier_state = mask_explanation(d, workstation_published, runs, h);
        if (d.earlier_state.empty()) {
            d.earlier_state = items_explanation(d, h);
        }
    }
}

// The run against the workstation's; where the capture ends inside it, cut inside a
// line that is not the run's own, that line is where it ends.
run_comparison compared_run_of(const run_lines &lines, const workstation_run &w, bool ends_capture,
                               size_t capture_cut_line)
{
    const std::vector<device_line> device = lines.view();
    run_comparison c = compare_run(device, w.lines, ends_capture, w.values);
    // compare_run fills cut_line only when the cut line starts the first line not reached. A run
    // that is not incomplete has no place for the number, so it is dropped.
    if (c.incomplete && c.incomplete->cut_line == 0) {
        c.incomplete->cut_line = capture_cut_line;
    }
    return c;
}

// A single unexplained difference decides for not_same. Explained differences outrank an
// incomplete run, so a run with both is earlier_state; incomplete is left for runs without any
// difference.
verdict verdict_of(const run_comparison &c)
{
    bool all_explained = true;
    for (const line_difference &d : c.differences) {
        all_explained = all_explained && !d.earlier_state.empty();
    }
    if (!all_explained) {
        return verdict::not_same;
    }
    if (!c.differences.empty()) {
        return verdict::earlier_state;
    }
    return c.incomplete ? verdict::incomplete : verdict::same;
}

// Ranks the verdicts for worse(); a new verdict needs a case here, or it ranks with not_same.
int badness(verdict v)
{
    switch (v) {
    case verdict::same:
        return 0;
    case verdict::incomplete:
        return 1;
    case verdict::earlier_state:
        return 2;
    case verdict::not_same:
        break;
    }
    return 3;
}

} // namespace

// Bits that belong to no block show only in the hex number, not among the names.
std::string mask_text(uint32_t mask)
{
    return hex(mask) + " (" + blocks_of_mask(mask) + ")";
}

std::string verdict_text(verdict v, const run_comparison &c)
{
    switch (v) {
    case verdict::not_same:
        return "not the same: another EEPROM, or other decisions";
    case verdict::earlier_state:
        return "not the same as a freshly loaded library, only in what earlier runs of the "
               "process left (--after DUMP replays their dumps first)";
    case verdict::incomplete: {
        const std::string where =
            c.incomplete && c.incomplete->cut_line != 0
                ? "inside its line " + std::to_string(c.incomplete->cut_line) + ", in "
                : "in ";
        return "incomplete: the capture ends " + where +
               (c.incomplete ? c.incomplete->last_step : std::string("the run")) +
               "; the same up to there";
    }
    case verdict::same:
        break;
    }
    return "same EEPROM and same decisions";
}

process_history history_of(const capture_runs &runs, size_t index)
{
    process_history h;
    const capture_run *compared = runs.record(index);
    if (compared == nullptr) {
        return h;
    }
    h.pid = compared->pid;
    for (size_t i = 0; i < index && i < runs.runs.size(); ++i) {
        const capture_run &r = runs.runs[i];
        // When the compared run has no pid, nothing is filtered and every earlier run counts as
        // one of the process's.
        if (h.pid && r.pid != h.pid) {
            continue;
        }
        h.earlier.push_back(i);
        // The masks add up over the runs: 0x1 and then 0x4 leave 0x5. The items body below is
        // instead replaced each time, so the latest run that logged one wins.
        h.mask |= r.published_mask.value_or(0);
        if (!r.items_body.empty()) {
            h.items_body = r.items_body;
            h.items_run = i;
        }
    }
    return h;
}

verification verify(const capture_info &capture, capture_runs runs, size_t compared,
                    const capture_run &record, const run_lines &lines,
                    const workstation_run &workstation)
{
    verification v;
    // Only the address is kept, so the caller's capture_info must outlive the result.
    v.capture = &capture;
    v.compared = compared;
    v.compared_run = record;
    v.lines_not_kept = lines.not_kept();
    v.workstation_lines = workstation.lines.size();
    // compared counts from 0: of 3 runs, only index 2 ends the capture and may come out
    // incomplete.
    const bool ends_capture = compared + 1 == runs.run_count;
    v.comparison = compared_run_of(lines, workstation, ends_capture, capture.cut_line);
    v.history = history_of(runs, compared);
    // Has to come after history_of and before verdict_of, which reads the earlier_state texts
    // filled in here.
    explain(v.comparison, runs, v.history, workstation.lines);
    // Lines that were not kept force not_same, whatever the comparison of the others found.
    v.result = lines.not_kept() > 0 ? verdict::not_same : verdict_of(v.comparison);
    // Moved last, since the steps above still read runs.
    v.runs = std::move(runs);
    return v;
}

// Unlike verify, this looks at no earlier runs: earlier_state stays empty, so any difference gives
// not_same and the result is never the earlier_state verdict.
run_check check_run(size_t index, const capture_run &record, const run_lines &lines,
                    bool ends_capture, size_t capture_cut_line, const workstation_run &workstation)
{
    run_check c;
    c.index = index;
    c.record = record;
    c.lines_not_kept = lines.not_kept();
    c.workstation_lines = workstation.lines.size();
    c.comparison = compared_run_of(lines, workstation, ends_capture, capture_cut_line);
    c.result = lines.not_kept() > 0 ? verdict::not_same : verdict_of(c.comparison);
    return c;
}

verdict worse(verdict a, verdict b)
{
    return badness(a) >= badness(b) ? a : b;
}

} // namespace capture
