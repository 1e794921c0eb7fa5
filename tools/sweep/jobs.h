// --jobs: a lot's inputs judged by worker processes, children of this one, each with its
// own copy of the loaded library (put back in its fresh state for every dump), of the
// open redirect and of the kept export. The sweep hands each worker runs of inputs
// through a pipe of its own as the walk finds them, some runs ahead of what the worker
// has sent back, to the worker with the least in hand; the worker sends each rendered
// dump (or each run's summary) back through a second pipe, and the sweep takes them in
// input order; rows that can be written in place, the workers write (sweep/rows.h).
// Processes, not threads: the library's status and the emulated host's redirect are
// one per process.
#ifndef ZORBEL_OTP_SWEEP_JOBS_H
#define ZORBEL_OTP_SWEEP_JOBS_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

#include "cli/run_options.h"
#include "device/root.h"
#include "lot/summary.h"
#include "sweep/inputs.h"
#include "sweep/judging.h"
#include "sweep/messages.h"
#include "sweep/rendered.h"
#include "sweep/rows.h"

namespace sweep {

// The most processes that judge a run's dumps: one in sequence or for a build the tool
// does not hold (a 32-bit ARM build, judged in its emulated host); else --jobs, or
// without it the cores this process may run on; never more than those cores nor
// cli::JOBS_MAX. An asked number lowered is said in a note on stderr.
size_t most_jobs(const cli::run_options &o, bool own_build);
// most lowered to the workers that the limit on open descriptors (RLIMIT_NOFILE) leaves
// room for beside what this process holds now and keeps for its own files, said in a note
// on stderr; 1 (the dumps judged here) when it leaves room for one or none. cli::input_error
// when --jobs asked for workers and the limit leaves room for none.
size_t jobs_within_descriptors(const cli::run_options &o, size_t most);
// The processes for a lot of that many inputs, of at most most: --jobs, or without it
// one for every DUMPS_PER_DEFAULT_JOB inputs; never more than the inputs.
size_t jobs_for(const cli::run_options &o, size_t most, size_t inputs);

class workers {
  public:
    // No worker yet: start() starts each, with its copy of judging as it then stands.
    // The workers write the rows of the writers' files that can be written in place
    // themselves (files::write_error when what those files hold cannot be written first).
    // A worker ends when this process ends, however it ends, and never holds root's lock.
    workers(dump_judging &judging, const std::vector<std::unique_ptr<sink_writer>> &writers,
            const device::root &root);
    // Ends the workers still running and waits for them.
    ~workers();
    workers(const workers &) = delete;
    workers &operator=(const workers &) = delete;

    size_t count() const { return workers_.size(); }
    rows_in_place &rows() { return rows_; }
    // The workers send each dump back, as some sink takes them one by one; else only
    // each run's summary.
    bool one_by_one() const { return one_by_one_; }
    void start();
    // Hands out the inputs not yet handed out: whole runs, and the last one however
    // short once all are known; none further ahead of the next input to place than a
    // few runs a worker.
    void deal(const input_list &inputs, bool all_known, size_t next);
    // Takes in what the workers have sent; with wait, waits until something comes. A
    // worker that ends early is a fault of the tool (std::runtime_error).
    void receive(size_t next, bool wait);
    // What input i's worker sent of it has come whole: its rendered dump, or the summary
    // of the run it begins. The inputs are taken in order.
    bool ready(size_t i) const;
    void take(size_t i, rendered_dump &out);
    void take_run(size_t first, run_summary &out);
    // After the last input: each worker's counts merged into totals, and the export as
    // the worker of the last run that opened it kept it made this process's own. A write
    // in place that fails meanwhile leaves it at that (rows_in_place::failure).
    void finish(lot::summary &totals);
    // Ends the workers still running and waits for them.
    void stop() { end_all(); }

  private:
    // A run handed to a worker and not yet sent back whole.
    struct dealt_run {
        size_t messages; // the worker sends back for it
        size_t room;     // what its message may take of the worker's pipe
    };
    struct worker {
        pid_t pid = -1;
        int requests = -1; // the write end of the pipe of its runs
        int results = -1;  // the read end of the pipe of its rendered dumps
        message_buffer received;
        std::deque<dealt_run> in_hand;
        std::string outgoing;  // runs and places of rows not yet handed
        size_t room_taken = 0; // of its runs' pipe, by the runs in hand
        size_t came = 0;       // of the first run in hand, the messages come whole
        bool ended = false;    // its pipe of rendered dumps has ended
    };
    bool has_room(const worker &w, size_t runs, size_t room) const;
    void hand(worker &w);
    static void read(worker &w);
    [[noreturn]] void ended_early(worker &w);
    void end_all();

    dump_judging &judging_;
    const device::root &root_;
    rows_in_place rows_;
    bool one_by_one_;
    std::vector<worker> workers_;
    std::vector<uint32_t> owner_; // of each run handed out, in order: its worker
    size_t dealt_ = 0;            // inputs handed out
    size_t runs_room_ = 0;        // what a pipe of runs holds
};

} // namespace sweep

#endif
