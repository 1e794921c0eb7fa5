// A capture's lines of the library split into runs as they stream: each run starts at
// the format call's first line and lasts up to the next such line or the end of the
// capture. Each run is told to a listener when it ends, with its lines; what stays is a
// small record a run.
#ifndef ZORBEL_OTP_CAPTURE_CAPTURE_RUNS_H
#define ZORBEL_OTP_CAPTURE_CAPTURE_RUNS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capture/capture_reader.h"

namespace capture {

// A run's lines are kept up to this many, and up to this many bytes of text; the rest
// are counted. Far more than any run logs (valid.bin's logs 147 lines, 15 KB), so that
// only a capture that is no run's lines goes past them, and few enough that comparing
// and reporting the lines kept stays within the tool's memory.
constexpr size_t RUN_LINES_KEPT_MAX = 16384;
constexpr size_t RUN_TEXT_KEPT_SIZE = 2u << 20;
// Runs listed in the report, at most; the rest are counted, the last kept as well.
constexpr size_t RUNS_LISTED_MAX = 65536;

struct capture_run {
    size_t first = 0;             // index into the capture's lines of the library, repeats expanded
    uint64_t count = 0;           // its lines, repeats expanded
    size_t first_line_number = 0; // in the capture
    size_t last_line_number = 0;
    std::string start_time;  // its first line's time as shown; empty where none is shown
    std::string end_time;    // its last line's
    std::optional<long> pid; // of its first line, where the format shows it
    // The daemon's repeat lines in it, and the lines they stand for (counted in count).
    size_t repeat_lines = 0;
    uint64_t squashed_lines = 0;
    // What the run left of the library's state: the mask its failure line published (none
    // when it logged none) and its items query's line's body (empty when none).
    std::optional<uint32_t> published_mask;
    std::string items_body;
};

// One line of a run as the comparison reads it.
struct device_line {
    size_t line_number = 0; // in the capture; a squashed line has its repeat line's
    std::string_view text;
    bool squashed = false; // one of the lines a repeat line of the daemon stands for
    bool cut = false;      // the capture's last line, without its line end
};

// A run's lines as they are kept: each text once, however often it repeats.
class run_lines {
  public:
    void add(const log_line &line);
    void add_repeats(uint64_t count, size_t repeat_line);
    void clear();
    // Lines past RUN_LINES_KEPT_MAX or RUN_TEXT_KEPT_SIZE, counted only.
    uint64_t not_kept() const { return not_kept_; }
    size_t size() const { return lines_.size(); }
    // The lines, their texts pointing into this, which must not change while they are used.
    std::vector<device_line> view() const;

  private:
    struct kept_line {
        size_t line_number;
        size_t text; // index into texts_
        bool squashed;
        bool cut;
    };
    std::vector<std::string> texts_;
    std::vector<kept_line> lines_;
    size_t text_size_ = 0;
    uint64_t not_kept_ = 0;
};

// What a run splitter tells as each run ends: its index (from 0), its record, and its
// lines, which the listener may take (swap away); they are cleared afterwards.
class run_listener {
  public:
    run_listener() = default;
    virtual ~run_listener() = default;
    run_listener(const run_listener &) = delete;
    run_listener &operator=(const run_listener &) = delete;

    virtual void run_ended(size_t index, const capture_run &run, run_lines &lines) = 0;
};

struct capture_runs {
    std::vector<capture_run> runs; // the first RUNS_LISTED_MAX, in capture order
    size_t run_count = 0;          // all of them
    capture_run last;              // the last run's record
    // Lines of the library before the first run's start: the end of a run whose start
    // the device's log buffer no longer held.
    uint64_t lines_before_first_run = 0;

    // The record of run `index` where it is kept (listed, or the last); nullptr otherwise.
    [[nodiscard]] const capture_run *record(size_t index) const;
};

// The library's lines into runs, each told to the listener (if any) as it ends.
class run_splitter : public library_sink {
  public:
    explicit run_splitter(run_listener *listener = nullptr) : listener_(listener) {}

    void take(const log_line &line) override;
    void take_repeats(const log_line &line, uint64_t count, size_t repeat_line) override;

    // The last run ends. cli::input_error (without the file's name) when the capture
    // holds no line of the library, and when it holds some but no start of a run,
    // saying how many and where.
    capture_runs finish(const capture_info &info);

  private:
    void end_run();

    run_listener *listener_;
    capture_runs out_;
    std::optional<capture_run> current_;
    run_lines lines_;
    uint64_t library_lines_ = 0; // repeats expanded
    size_t first_library_line_ = 0;
};

// The capture's runs, for a capture read whole.
capture_runs split_runs(const parsed_capture &capture);

// The run's lines of a capture read whole.
std::span<const log_line> run_lines_of(const parsed_capture &capture, const capture_run &run);
// Lines as the comparison reads them; the texts point into the lines given.
std::vector<device_line> device_lines_of(std::span<const log_line> lines);

// The index of run number `number` (from 1), or of the last run for 0.
// cli::input_error (as the option --run names it) for a number past the last run.
size_t chosen_run(const capture_runs &runs, size_t number);

} // namespace capture

#endif
