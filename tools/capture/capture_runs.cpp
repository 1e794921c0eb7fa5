// Runs by their start line, each one's record and lines.
#include "capture/capture_runs.h"

#include <algorithm>

#include "capture/library_text.h"
#include "capture/repeat_lines.h"
#include "cli/counted.h"
#include "cli/errors.h"

namespace capture {
namespace {

// Cuts the stream of the library's lines into runs. A line that reads as a run start closes the
// open run and opens the next; other lines go to the open run or, before the first start, to a
// count of their own. A run's record also counts the lines that run_lines, which keeps texts up to
// fixed limits for the listener, leaves out. finish closes the last run and moves the result out,
// so it comes once, after the last line.
std::string whose_lines(const capture_info &info)
{
    return info.tag_shown ? "of the tag " + info.tag : "of the library";
}

// What a line tells of its run's state.
void note_state(capture_run &run, std::string_view text)
{
    // A later line of the same kind overwrites an earlier one, so the record ends with the run's
    // last mask and last body. The body is copied because it points into the line's text.
    if (const std::optional<uint32_t> mask = published_mask(text)) {
        run.published_mask = mask;
    } else if (const std::optional<std::string_view> body = items_body(text)) {
        run.items_body = *body;
    }
}

} // namespace

void run_lines::add(const log_line &line)
{
    if (lines_.size() >= RUN_LINES_KEPT_MAX || text_size_ + line.text.size() > RUN_TEXT_KEPT_SIZE) {
        not_kept_ = lines_added(not_kept_, 1);
        return;
    }
    // Neighbouring equal lines share one text: A, A, B, A is kept as four lines over the texts A,
    // B, A.
    if (texts_.empty() || texts_.back() != line.text) {
        texts_.push_back(line.text);
        text_size_ += line.text.size();
    }
    lines_.push_back({line.line_number, texts_.size() - 1, false, line.cut});
}

void run_lines::add_repeats(uint64_t count, size_t repeat_line)
{
    if (lines_.empty()) {
        not_kept_ = lines_added(not_kept_, count);
        return;
    }
    const size_t text = lines_.back().text;
    // Cannot wrap, as neither add nor the loop below goes past the limit. With 16380 lines kept
    // and a count of 10, four are kept and six only counted.
    const uint64_t room = RUN_LINES_KEPT_MAX - lines_.size();
    const uint64_t kept = std::min(count, room);
    for (uint64_t i = 0; i < kept; ++i) {
        lines_.push_back({repeat_line, text, true, false});
    }
    not_kept_ = lines_added(not_kept_, count - kept);
}

void run_lines::clear()
{
    texts_.clear();
    lines_.clear();
    text_size_ = 0;
    not_kept_ = 0;
}

std::vector<device_line> run_lines::view() const
{
    std::vector<device_line> out;
    out.reserve(lines_.size());
    for (const kept_line &l : lines_) {
        out.push_back({l.line_number, texts_[l.text], l.squashed, l.cut});
    }
    return out;
}

const capture_run *capture_runs::record(size_t index) const
{
    if (index < runs.size()) {
        return &runs[index];
    }
    // With 70000 runs, indexes 0 to 65535 are listed, 69999 is the last, and those between give
    // nullptr.
    return index + 1 == run_count ? &last : nullptr;
}

void run_splitter::end_run()
{
    if (!current_) {
        return;
    }
    // The listener comes first, while the record and the lines are still whole. take has already
    // counted this run, hence the index one below run_count.
    if (listener_ != nullptr) {
        listener_->run_ended(out_.run_count - 1, *current_, lines_);
    }
    lines_.clear();
    if (out_.runs.size() < RUNS_LISTED_MAX) {
        out_.runs.push_back(*current_);
    }
    // Moved from only after the copy into the list, which would otherwise get an emptied record.
    out_.last = std::move(*current_);
    current_.reset();
}

void run_splitter::take(const log_line &line)
{
    if (library_lines_ == 0) {
        first_library_line_ = line.line_number;
    }
    library_lines_ = lines_added(library_lines_, 1);
    if (is_run_start(line.text)) {
        end_run();
        capture_run run;
        // The start line belongs to the new run and is already counted: with five lines before it,
        // the count is six and the index 5.
        run.first = static_cast<size_t>(library_lines_ - 1);
        run.first_line_number = line.line_number;
        run.start_time = line.time;
        run.pid = line.pid;
        current_ = std::move(run);
        ++out_.run_count;
    }
    if (!current_) {
        out_.lines_before_first_run = lines_added(out_.lines_before_first_run, 1);
        return;
    }
    capture_run &run = *current_;
    run.count = lines_added(run.count, 1);
    run.last_line_number = line.line_number;
    run.end_time = line.time;
    note_state(run, line.text);
    lines_.add(line);
}

void run_splitter::take_repeats(const log_line &line, uint64_t count, size_t repeat_line)
{
    library_lines_ = lines_added(library_lines_, count);
    if (!current_) {
        out_.lines_before_first_run = lines_added(out_.lines_before_first_run, count);
        return;
    }
    capture_run &run = *current_;
    run.count = lines_added(run.count, count);
    ++run.repeat_lines;
    run.squashed_lines = lines_added(run.squashed_lines, count);
    (void)line; // the copies are of the line taken last, which the run's lines end in
    lines_.add_repeats(count, repeat_line);
}

capture_runs run_splitter::finish(const capture_info &info)
{
    if (library_lines_ == 0) {
        throw cli::input_error("no line " + whose_lines(info) + " in the capture");
    }
    if (out_.run_count == 0) {
        throw cli::input_error(
            cli::counted(static_cast<size_t>(library_lines_), "line", "lines") + " " +
            whose_lines(info) + " from line " + std::to_string(first_library_line_) +
            " on, but no start of a run (a line \"" + run_start_text() +
            "\"): the device's log no longer held it, or the capture began after it");
    }
    end_run();
    return std::move(out_);
}

capture_runs split_runs(const parsed_capture &capture)
{
    run_splitter splitter;
    for (const log_line &l : capture.lines) {
        splitter.take(l);
    }
    return splitter.finish(capture);
}

std::span<const log_line> run_lines_of(const parsed_capture &capture, const capture_run &run)
{
    // The run must come from this same capture, since first and count index its lines without a
    // check.
    return std::span<const log_line>(capture.lines)
        .subspan(run.first, static_cast<size_t>(run.count));
}

std::vector<device_line> device_lines_of(std::span<const log_line> lines)
{
    std::vector<device_line> out;
    out.reserve(lines.size());
    for (const log_line &l : lines) {
        out.push_back({l.line_number, l.text, false, l.cut});
    }
    return out;
}

size_t chosen_run(const capture_runs &runs, size_t number)
{
    // Relies on at least one run, which finish ensures by throwing. With three runs, 0 gives index
    // 2, 1 gives index 0 and 4 is refused.
    if (number == 0) {
        return runs.run_count - 1;
    }
    if (number > runs.run_count) {
        throw cli::input_error("--run " + std::to_string(number) + ": the capture holds " +
                               cli::counted(runs.run_count, "run", "runs") + " of the library");
    }
    return number - 1;
}

} // namespace capture
