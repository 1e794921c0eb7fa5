// What a check of a device's log capture against the workstation's run of the same
// dump found: the capture as read, its runs, the one compared and the earlier runs of
// its process, the comparison and the verdict; or, for every run of a capture in turn,
// each run's comparison and verdict. Typed records, turned into text or JSON only at
// the edge.
#ifndef ZORBEL_OTP_CAPTURE_VERIFICATION_H
#define ZORBEL_OTP_CAPTURE_VERIFICATION_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capture/capture_reader.h"
#include "capture/capture_runs.h"
#include "capture/run_comparison.h"
#include "reference_fields.h"

namespace capture {

enum class verdict {
    same,     // every line of the run as the workstation logged it
    not_same, // a line differs: another EEPROM, or other decisions
    // Only lines that the state an earlier run of the same process left explains differ
    // (its published mask, the flags a corrupt block keeps): the same EEPROM and
    // decisions after those runs, which --after replays.
    earlier_state,
    incomplete, // the capture ends inside the run, and its lines are the same up to there
};

// "same EEPROM and same decisions", ...; for an incomplete run naming the last step
// reached and the line cut inside, if any.
std::string verdict_text(verdict v, const run_comparison &c);

// The earlier runs of the compared run's process: those with its pid, or, where the
// format shows no pid, every earlier run; and what they left of the library's state.
struct process_history {
    std::optional<long> pid;
    std::vector<size_t> earlier; // indices into the capture's runs, in order
    uint32_t mask = 0;           // the bits their failure lines published
    std::string items_body;      // the latest of their items query's lines; empty when none
    size_t items_run = 0;        // whose (an index), where there is one
};

// "0x28 (PDAF, dual camera)": the mask and the blocks whose bits it holds.
std::string mask_text(uint32_t mask);

// The history of run `index` from the runs listed before it.
process_history history_of(const capture_runs &runs, size_t index);

// The lines the workstation's run logged, as the viewer shows them, and what it decoded.
struct workstation_run {
    std::span<const std::string> lines;
    const hostemu::dump_sources *values = nullptr;
};

struct verification {
    const capture_info *capture = nullptr; // the capture as read; outlives the record
    capture_runs runs;
    size_t compared = 0;          // index of the run compared
    capture_run compared_run;     // its record
    uint64_t lines_not_kept = 0;  // of its lines, past what a run keeps: not compared
    size_t workstation_lines = 0; // the workstation's run, as the viewer shows it
    process_history history;
    run_comparison comparison;
    verdict result = verdict::same;
};

// The capture's run at index `compared` (its record and lines) against the workstation's
// run. The differences that the state of an earlier run of the same process explains
// say so.
verification verify(const capture_info &capture, capture_runs runs, size_t compared,
                    const capture_run &record, const run_lines &lines,
                    const workstation_run &workstation);

// One run of every run checked in turn, against its own dump replayed after those of
// the earlier runs of its process.
struct run_check {
    size_t index = 0;
    capture_run record;
    uint64_t lines_not_kept = 0;
    std::string dump; // as the report names it
    // The earlier runs of its process, whose dumps ran before its own, and the last of
    // them (an index).
    size_t earlier_in_process = 0;
    std::optional<size_t> previous_in_process;
    size_t workstation_lines = 0;
    run_comparison comparison;
    verdict result = verdict::same;
};

// capture_cut_line: the capture's last line, cut inside (0: none), for the last run.
run_check check_run(size_t index, const capture_run &record, const run_lines &lines,
                    bool ends_capture, size_t capture_cut_line, const workstation_run &workstation);

// The worst of two verdicts: not the same, then an earlier state, incomplete, the same.
verdict worse(verdict a, verdict b);

} // namespace capture

#endif
