// A capture's lines of the library split into runs: each run starts at the format
// call's first line and lasts up to the next such line or the end of the capture.
#ifndef ZORBEL_OTP_CAPTURE_CAPTURE_RUNS_H
#define ZORBEL_OTP_CAPTURE_CAPTURE_RUNS_H

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "capture/capture_reader.h"

namespace capture {

struct capture_run {
    size_t first = 0; // index into the capture's lines of the library
    size_t count = 0;
    size_t first_line_number = 0; // in the capture
    size_t last_line_number = 0;
    std::string start_time; // its first line's time as shown; empty where none is shown
    std::string end_time;   // its last line's
};

struct capture_runs {
    std::vector<capture_run> runs; // in capture order
    // Lines of the library before the first run's start: the end of a run whose start
    // the device's log buffer no longer held.
    size_t lines_before_first_run = 0;
};

// cli::input_error (without the file's name) when the capture holds no line of the
// library, and when it holds some but no start of a run, saying how many and where.
capture_runs split_runs(const parsed_capture &capture);

// The run's lines.
std::span<const log_line> run_lines(const parsed_capture &capture, const capture_run &run);

// The index of run number `number` (from 1), or of the last run for 0.
// cli::input_error (as the option --run names it) for a number past the last run.
size_t chosen_run(const capture_runs &runs, size_t number);

} // namespace capture

#endif
