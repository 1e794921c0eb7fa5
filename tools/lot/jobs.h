// --jobs: a lot's inputs judged by worker processes, children of this one, each with
// its own copy of the loaded library (put back in its fresh state for every dump), of
// the open redirect and of the kept export. The workers take the inputs a run of a few
// at a time, each the next run not yet taken, and send each rendered dump through a pipe
// of their own; the sweep takes them back in input order. Processes, not threads: the library's
// status and the emulated host's redirect are one per process.
#ifndef ZORBEL_OTP_LOT_JOBS_H
#define ZORBEL_OTP_LOT_JOBS_H

#include <cstddef>
#include <memory>
#include <vector>

#include <sys/types.h>

#include "lot/judging.h"
#include "lot/messages.h"
#include "lot/rendered.h"
#include "lot/summary.h"

namespace lot {

struct shared_board;

class workers {
  public:
    // Starts jobs workers over the inputs, each judging with its copy of judging.
    workers(size_t jobs, size_t inputs, dump_judging &judging);
    // Ends the workers still running and waits for them.
    ~workers();
    workers(const workers &) = delete;
    workers &operator=(const workers &) = delete;

    // Input i as its worker rendered it; the inputs are taken in order. A worker that
    // ends early is a fault of the tool (std::runtime_error).
    void next(size_t i, rendered_dump &out);
    // After the last input: each worker's counts merged into totals, and the export as
    // the worker of the last run that opened it kept it made this process's own.
    void finish(summary &totals);

  private:
    struct worker {
        pid_t pid = -1;
        int fd = -1; // the read end of its pipe
        std::unique_ptr<message_reader> reader;
    };
    void start(size_t w, size_t inputs, dump_judging &judging);
    [[noreturn]] void ended_early(worker &w);
    void end_all();
    void unshare();
    // Waits a moment for a worker; false once every worker has ended.
    bool wait_for_a_worker();

    std::vector<worker> workers_;
    shared_board *board_ = nullptr; // shared with the workers
    size_t board_size_ = 0;
    size_t current_ = 0; // the worker of the run the sweep is in
};

} // namespace lot

#endif
