// Forking the workers, their loop, and taking their messages back.
#include "lot/jobs.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/errors.h"
#include "kept_export.h"

namespace lot {
namespace {

// A worker writes its messages this many bytes at a time, and its pipe holds this many
// more (where the system lets a pipe grow so far), so that a worker runs ahead of the
// sweep by a few hundred dumps rather than stopping at each.
constexpr size_t WRITE_SIZE = 64 * 1024;
constexpr int PIPE_SIZE = 1024 * 1024;
// Inputs a worker takes at a time: few enough that the last runs end together, enough
// that taking them costs nothing beside judging them.
constexpr size_t INPUTS_A_RUN = 16;
// How long the sweep waits before it looks again for the worker of a run not yet taken.
constexpr long TAKEN_WAIT_NS = 20000;

void write_all(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw std::system_error(n < 0 ? errno : EIO, std::generic_category(),
                                    "writing to the sweep");
        }
        done += static_cast<size_t>(n);
    }
}

} // namespace

// The runs of inputs the workers take, shared with them: the next run not yet taken,
// then for each run the worker that took it (its number plus one; 0 until taken). A
// worker takes a run when it is done with its last, so one held back (its core shared
// with the sweep, say) takes fewer; each worker's runs come down its pipe in order, and
// the sweep, taking the runs in order, always reads the pipe that holds the next.
struct shared_board {
    std::atomic<size_t> next_run{0};
    std::atomic<uint32_t> &owner(size_t run)
    {
        return reinterpret_cast<std::atomic<uint32_t> *>(this + 1)[run];
    }
};
static_assert(std::atomic<size_t>::is_always_lock_free &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "the board is shared by processes: its atomics must be free of locks");

namespace {

// What a worker does, in its own process, to its end: it takes the next run of inputs
// not yet taken, says in the board that it is its, and judges them in order.
[[noreturn]] void work(size_t w, size_t inputs, shared_board &board, dump_judging &judging, int fd)
{
    int status = cli::EXIT_OK;
    try {
        std::string out;
        rendered_dump r;
        worker_end end;
        for (;;) {
            const size_t run = board.next_run.fetch_add(1);
            if (run * INPUTS_A_RUN >= inputs) {
                break;
            }
            board.owner(run).store(static_cast<uint32_t>(w + 1));
            const size_t last = std::min(inputs, (run + 1) * INPUTS_A_RUN);
            for (size_t i = run * INPUTS_A_RUN; i < last; ++i) {
                judging.take(i, r);
                if (r.effect.export_seen.opened) {
                    end.last_export_open = i;
                }
                put_rendered(out, r);
                if (out.size() >= WRITE_SIZE) {
                    write_all(fd, out);
                    out.clear();
                }
            }
        }
        end.totals = judging.totals().state().dump();
        end.kept = hostemu::kept_export_state();
        const std::span<const uint8_t> bytes = hostemu::kept_export_bytes();
        end.kept_bytes.assign(bytes.begin(), bytes.end());
        put_worker_end(out, end);
        write_all(fd, out);
    } catch (const std::exception &e) {
        std::cerr << cli::TOOL_NAME << ": internal error in worker " << w << ": " << e.what()
                  << "\n";
        status = cli::EXIT_INTERNAL_ERROR;
    }
    // Nothing of the parent's is flushed or destroyed here: its buffers are its own.
    _exit(status);
}

} // namespace

workers::workers(size_t jobs, size_t inputs, dump_judging &judging)
{
    const size_t runs = (inputs + INPUTS_A_RUN - 1) / INPUTS_A_RUN;
    board_size_ = sizeof(shared_board) + runs * sizeof(std::atomic<uint32_t>);
    void *shared =
        ::mmap(nullptr, board_size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        throw std::system_error(errno, std::generic_category(), "sharing the lot's runs");
    }
    board_ = new (shared) shared_board;
    for (size_t run = 0; run < runs; ++run) {
        new (&board_->owner(run)) std::atomic<uint32_t>(0); // no run taken yet
    }
    workers_.resize(jobs);
    try {
        for (size_t w = 0; w < jobs; ++w) {
            start(w, inputs, judging);
        }
    } catch (...) {
        end_all();
        unshare();
        throw;
    }
}

void workers::unshare()
{
    if (board_ != nullptr) {
        (void)::munmap(board_, board_size_);
        board_ = nullptr;
    }
}

void workers::start(size_t w, size_t inputs, dump_judging &judging)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "making a worker's pipe");
    }
    (void)::fcntl(ends[1], F_SETPIPE_SZ, PIPE_SIZE); // a smaller pipe only waits more often
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int cause = errno;
        (void)::close(ends[0]);
        (void)::close(ends[1]);
        throw std::system_error(cause, std::generic_category(), "starting a worker");
    }
    if (pid == 0) {
        (void)::close(ends[0]);
        for (size_t other = 0; other < w; ++other) {
            (void)::close(workers_[other].fd); // the earlier workers' pipes are the sweep's
        }
        work(w, inputs, *board_, judging, ends[1]);
    }
    (void)::close(ends[1]);
    workers_[w].pid = pid;
    workers_[w].fd = ends[0];
    workers_[w].reader = std::make_unique<message_reader>(ends[0]);
}

void workers::end_all()
{
    for (worker &w : workers_) {
        if (w.pid > 0) {
            (void)::kill(w.pid, SIGTERM); // it may have ended already
            int status = 0;
            (void)::waitpid(w.pid, &status, 0);
            w.pid = -1;
        }
        if (w.fd >= 0) {
            (void)::close(w.fd);
            w.fd = -1;
        }
    }
}

workers::~workers()
{
    end_all();
    unshare();
}

void workers::ended_early(worker &w)
{
    int status = 0;
    const pid_t pid = w.pid;
    w.pid = -1;
    (void)::waitpid(pid, &status, 0);
    const std::string how = WIFEXITED(status) ? "with status " + std::to_string(WEXITSTATUS(status))
                            : WIFSIGNALED(status)
                                ? std::string("by signal ") + strsignal(WTERMSIG(status))
                                : std::string("unexpectedly");
    end_all();
    throw std::runtime_error("a worker of the lot ended early, " + how);
}

void workers::next(size_t i, rendered_dump &out)
{
    if (i % INPUTS_A_RUN == 0) {
        std::atomic<uint32_t> &owner = board_->owner(i / INPUTS_A_RUN);
        uint32_t taken = owner.load();
        while (taken == 0) {
            // Every worker is inside a run of its own, none of them this one yet. A
            // worker may take it, judge it and end between the look and the wait: the
            // board is looked at once more after every worker has ended, and only a run
            // still not taken then never will be.
            const bool running = wait_for_a_worker();
            taken = owner.load();
            if (taken == 0 && !running) {
                ended_early(workers_.front());
            }
        }
        current_ = taken - 1;
    }
    worker &w = workers_.at(current_);
    if (!w.reader->get_rendered(out)) {
        ended_early(w);
    }
}

bool workers::wait_for_a_worker()
{
    // A pipe whose worker ended hangs up; with no events asked, nothing else wakes this.
    std::vector<pollfd> pipes;
    for (const worker &w : workers_) {
        pipes.push_back({w.fd, 0, 0});
    }
    const timespec pause = {0, TAKEN_WAIT_NS};
    const int ready = ::ppoll(pipes.data(), pipes.size(), &pause, nullptr);
    if (ready < 0 && errno != EINTR) {
        throw std::system_error(errno, std::generic_category(), "waiting for the workers");
    }
    // One still runs while its pipe has not hung up.
    return std::ranges::any_of(
        pipes, [](const pollfd &p) { return (p.revents & (POLLHUP | POLLERR)) == 0; });
}

void workers::finish(summary &totals)
{
    std::optional<size_t> last_open;
    for (worker &w : workers_) {
        worker_end end;
        if (!w.reader->get_worker_end(end)) {
            ended_early(w);
        }
        totals.merge(nlohmann::json::parse(end.totals));
        if (end.last_export_open && (!last_open || *end.last_export_open > *last_open)) {
            last_open = end.last_export_open;
            const auto *bytes = reinterpret_cast<const uint8_t *>(end.kept_bytes.data());
            hostemu::adopt_kept_export(end.kept, {bytes, end.kept_bytes.size()});
        }
        int status = 0;
        (void)::waitpid(w.pid, &status, 0);
        w.pid = -1;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != cli::EXIT_OK) {
            end_all();
            throw std::runtime_error("a worker of the lot did not end well");
        }
    }
    end_all();
}

} // namespace lot
