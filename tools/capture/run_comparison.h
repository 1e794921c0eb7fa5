// One run of a capture against the lines the workstation's run of the same dump
// logged: the lines aligned (source line numbers and pointer values aside), the lines
// that differ with both sides and their line numbers, a verdict per block from the
// lines each side logged with the values that differ in a block both found valid, and
// whether the device's lines stop before the run's end (the capture's last line cut
// inside it included).
#ifndef ZORBEL_OTP_CAPTURE_RUN_COMPARISON_H
#define ZORBEL_OTP_CAPTURE_RUN_COMPARISON_H

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capture/block_values.h"
#include "capture/capture_runs.h"
#include "capture/line_alignment.h"
#include "reference_fields.h"
#include "reference_layout.h"

namespace capture {

// What a side's lines say of a block: its step logged nothing (not reached), the
// device's lines stop inside its step before it was decided (cut short), its step
// logged the block's empty or corrupt line, or neither.
enum class block_state { not_reached, cut_short, empty, corrupt, valid };

// "not reached", "cut short", "empty", "corrupt", "valid".
const char *block_state_name(block_state state);

struct block_comparison {
    const hostemu::block_layout *block;
    block_state device;
    block_state workstation;
    // Where both sides found it valid: the fields whose values differ, and how many lines
    // of its step differ.
    std::vector<value_difference> values;
    size_t lines_differing = 0;
};

// "lens shading: device empty, workstation valid"; "white balance: valid on both sides";
// "white balance: valid on both sides, values differ: r_gr device 0.560117, workstation
// 0.550342".
std::string block_summary(const block_comparison &b);

struct line_difference {
    alignment_kind kind; // changed, extra or missing
    // The device line's number in the capture; for a missing line, that of the device
    // line it would follow (0: before the run's first line).
    size_t capture_line;
    // The workstation line's number in its run, from 1; for an extra line, that of the
    // workstation line it follows (0: before the first).
    size_t workstation_line;
    std::string device;      // empty for a missing line
    std::string workstation; // empty for an extra line
    bool squashed = false;   // the device line is one a repeat line of the daemon stands for
    // What the state an earlier run of the same process left explains of it; empty when
    // nothing does.
    std::string earlier_state;
};

// The capture ends inside the run: its last line comes before the workstation's last.
struct run_end {
    std::string last_step;    // the name the library logs the last step reached under
    size_t last_capture_line; // the device's last line of the run
    // The workstation's lines after the device's last: how many, and the first one's
    // number in its run (from 1).
    size_t lines_not_reached;
    size_t first_line_not_reached;
    // Only the items query's lines are not reached: the format call logged all of its
    // lines, and the host had not queried the items (yet) when the capture was taken.
    bool format_call_complete;
    // The capture's last line, cut inside (it has no line end); 0 when the capture ends
    // in a line end. cut_line_starts_next: it is the run's, and holds the start of the
    // first line not reached.
    size_t cut_line = 0;
    bool cut_line_starts_next = false;
};

struct run_comparison {
    // In the run's order; for an incomplete run, without the lines not reached.
    std::vector<line_difference> differences;
    std::vector<block_comparison> blocks; // every block, in the order the library steps
    std::optional<run_end> incomplete;

    [[nodiscard]] bool same() const { return differences.empty() && !incomplete; }
};

// device: the run's lines from the capture; workstation: the lines the library logged
// for the dump on the workstation, as the viewer shows them (shown_lines), and what that
// run decoded (for the values of a block both sides found valid; none: not compared).
// ends_capture: the run is the capture's last, so that its lines may stop inside it; a
// later run's start shows that an earlier one had ended.
run_comparison compare_run(std::span<const device_line> device,
                           std::span<const std::string> workstation, bool ends_capture,
                           const hostemu::dump_sources *workstation_values = nullptr);

// The text is the start of the line, cut inside it: the same up to where it stops,
// source line numbers and pointer values aside.
bool is_cut_of(std::string_view cut, std::string_view line);

} // namespace capture

#endif
