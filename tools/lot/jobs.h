// --jobs: a lot's inputs judged by worker processes, children of this one, each with
// its own copy of the loaded library (put back in its fresh state for every dump), of
// the open redirect and of the kept export. Worker w of N judges inputs w, w + N, ... and
// sends each rendered dump through a pipe of its own; the sweep takes them back in input
// order. Processes, not threads: the library's status and the emulated host's redirect
// are one per process.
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
    void start(size_t w, size_t jobs, size_t inputs, dump_judging &judging);
    [[noreturn]] void ended_early(worker &w);
    void end_all();

    std::vector<worker> workers_;
};

} // namespace lot

#endif
