// Runs by their start line.
#include "capture/capture_runs.h"

#include "capture/library_text.h"
#include "cli/counted.h"
#include "cli/errors.h"

namespace capture {
namespace {

// Walks a parsed capture's lines once and cuts them at each line is_run_start accepts, throwing
// cli::input_error when there is nothing to cut. A run stays open until the next start or the end
// of the lines, and only then gets its count and last line. The result holds indices rather than
// text, so run_lines needs the same capture split_runs was given, kept alive while the span is in
// use.
std::string whose_lines(const parsed_capture &capture)
{
    return capture.tag_shown ? "of the tag " + capture.tag : "of the library";
}

void close_run(capture_run &run, const std::vector<log_line> &lines, size_t end)
{
    run.count = end - run.first;
    run.last_line_number = lines[end - 1].line_number;
    run.end_time = lines[end - 1].time;
}

} // namespace

capture_runs split_runs(const parsed_capture &capture)
{
    const std::vector<log_line> &lines = capture.lines;
    if (lines.empty()) {
        throw cli::input_error("no line " + whose_lines(capture) + " in the capture");
    }
    capture_runs out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!is_run_start(lines[i].text)) {
            continue;
        }
        if (out.runs.empty()) {
            out.lines_before_first_run = i;
        } else {
            // Must come before the push_back below, while back() is still the previous run. With
            // starts at 2 and 5 of 9 lines, the runs get counts 3 and 4.
            close_run(out.runs.back(), lines, i);
        }
        capture_run run;
        run.first = i;
        run.first_line_number = lines[i].line_number;
        run.start_time = lines[i].time;
        out.runs.push_back(run);
    }
    if (out.runs.empty()) {
        throw cli::input_error(
            cli::counted(lines.size(), "line", "lines") + " " + whose_lines(capture) +
            " from line " + std::to_string(lines.front().line_number) +
            " on, but no start of a run (a line \"" + run_start_text() +
            "\"): the device's log no longer held it, or the capture began after it");
    }
    close_run(out.runs.back(), lines, lines.size());
    return out;
}

std::span<const log_line> run_lines(const parsed_capture &capture, const capture_run &run)
{
    return std::span<const log_line>(capture.lines).subspan(run.first, run.count);
}

size_t chosen_run(const capture_runs &runs, size_t number)
{
    // Relies on at least one run, which split_runs guarantees; with none the subtraction would
    // wrap. Of 3 runs, 0 gives index 2, 2 gives index 1, and 4 throws.
    if (number == 0) {
        return runs.runs.size() - 1;
    }
    if (number > runs.runs.size()) {
        throw cli::input_error("--run " + std::to_string(number) + ": the capture holds " +
                               cli::counted(runs.runs.size(), "run", "runs") + " of the library");
    }
    return number - 1;
}

} // namespace capture
