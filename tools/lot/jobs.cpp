// Forking the workers, their loop, and taking their messages back.
#include "lot/jobs.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include <fcntl.h>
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

// What a worker does, in its own process, to its end.
[[noreturn]] void work(size_t w, size_t jobs, size_t inputs, dump_judging &judging, int fd)
{
    int status = cli::EXIT_OK;
    try {
        std::string out;
        rendered_dump r;
        worker_end end;
        for (size_t i = w; i < inputs; i += jobs) {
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
    workers_.resize(jobs);
    try {
        for (size_t w = 0; w < jobs; ++w) {
            start(w, jobs, inputs, judging);
        }
    } catch (...) {
        end_all();
        throw;
    }
}

void workers::start(size_t w, size_t jobs, size_t inputs, dump_judging &judging)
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
        work(w, jobs, inputs, judging, ends[1]);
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
    worker &w = workers_[i % workers_.size()];
    if (!w.reader->get_rendered(out)) {
        ended_early(w);
    }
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
