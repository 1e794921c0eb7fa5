// Rows written in place by the workers of --jobs: a sink's shares that hold nothing of
// the device's state (a CSV row) go to its file, when that is a regular file, from the
// worker that made them, not through the sweep. A dump's message carries only its rows'
// sizes; as the sweep places the inputs in order it knows where each run's rows go, and
// tells the run's worker, which keeps the rows until then and writes them there. A
// board shared with the workers says which runs are written, and the first failure;
// after one, a file is cut back to the rows of the runs both written and placed.
#ifndef ZORBEL_OTP_SWEEP_ROWS_H
#define ZORBEL_OTP_SWEEP_ROWS_H

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "sweep/rendered.h"
#include "sweep/sink.h"

namespace sweep {

struct rows_board;

// Where a run's rows go: its first input, and a place in each file written in place.
struct rows_place {
    size_t first = 0;
    std::vector<off_t> at;
};

// A write in place that failed: the sink's place among the run's writers, and errno.
struct rows_failure {
    size_t sink;
    int error;
};

class rows_in_place {
  public:
    // The writers' files that can be written in place, each with what it holds written
    // out first (files::write_error); runs of inputs_a_run inputs each.
    rows_in_place(const std::vector<std::unique_ptr<sink_writer>> &writers, size_t inputs_a_run);
    ~rows_in_place();
    rows_in_place(const rows_in_place &) = delete;
    rows_in_place &operator=(const rows_in_place &) = delete;

    bool any() const { return !sinks_.empty(); }
    // The sink's rows are written in place (its shares left out of the messages).
    bool takes(size_t sink) const;

    // In the sweep, count inputs from first placed, their rows of these sizes: where
    // their run's rows go when first is the run's first.
    std::optional<rows_place> placed(size_t first, size_t count,
                                     const std::vector<size_t> &rows_bytes);
    // Runs up to run may be handed out: the board keeps count of no more at once.
    bool may_hand(size_t run);
    std::optional<rows_failure> failure() const;
    // Once no worker runs: each file taken back where its rows end, every input having
    // been placed and written; else cut back to the runs both written and placed whole,
    // and a failed write's failure thrown (files::write_error).
    void take_back(const std::vector<std::unique_ptr<sink_writer>> &writers,
                   bool every_input_placed);

    // In a worker: the in-place shares of input first + k of a run of count inputs,
    // taken out of r (their sizes left in it) and kept until the run's place comes.
    void keep(size_t first, size_t count, rendered_dump &r);
    void place(const rows_place &p);
    // Writes the runs kept whose places have come. A failure stops the writing: it is
    // put on the board.
    void write_ready();
    bool any_kept() const { return !kept_.empty(); }

  private:
    struct kept_run {
        size_t first = 0;
        size_t taken = 0;              // of its inputs
        size_t count = 0;              // its inputs
        std::vector<std::string> rows; // a text a file
        std::vector<off_t> at;         // where they go; empty until the place comes
    };
    size_t written_runs();

    size_t inputs_a_run_;
    rows_board *board_ = nullptr; // shared with the workers
    std::vector<size_t> sinks_;   // the writers' places, of the files written in place
    std::vector<int> fds_;        // their descriptors, shared with the workers
    // In the sweep: where the rows of the inputs placed so far end, where each run's
    // begin, and how many runs are placed whole.
    std::vector<off_t> ends_;
    std::vector<std::vector<off_t>> run_starts_;
    size_t placed_runs_ = 0;
    size_t written_ = 0; // runs known written, from the first
    // In a worker; the texts of the runs written, their room taken again.
    std::deque<kept_run> kept_;
    std::vector<std::vector<std::string>> spare_rows_;
};

} // namespace sweep

#endif
