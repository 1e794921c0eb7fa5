// What a check of a device's log capture against the workstation's run of the same
// dump found: the capture as read, its runs, the one compared, the comparison and the
// verdict. One typed record, turned into text or JSON only at the edge.
#ifndef ZORBEL_OTP_CAPTURE_VERIFICATION_H
#define ZORBEL_OTP_CAPTURE_VERIFICATION_H

#include <cstddef>
#include <span>
#include <string>

#include "capture/capture_reader.h"
#include "capture/capture_runs.h"
#include "capture/run_comparison.h"

namespace capture {

enum class verdict {
    same,       // every line of the run as the workstation logged it
    not_same,   // a line differs: another EEPROM, or other decisions
    incomplete, // the capture ends inside the run, and its lines are the same up to there
};

// "same EEPROM and same decisions", ...; for an incomplete run naming the last step
// reached.
std::string verdict_text(verdict v, const run_comparison &c);

struct verification {
    const parsed_capture *capture = nullptr; // the capture as read; outlives the record
    capture_runs runs;
    size_t compared = 0;          // index into runs.runs
    size_t workstation_lines = 0; // the workstation's run, as the viewer shows it
    run_comparison comparison;
    verdict result = verdict::same;

    [[nodiscard]] const capture_run &compared_run() const { return runs.runs[compared]; }
};

// The capture's run at index `compared` of runs against the workstation's lines.
verification verify(const parsed_capture &capture, capture_runs runs, size_t compared,
                    std::span<const std::string> workstation);

} // namespace capture

#endif
