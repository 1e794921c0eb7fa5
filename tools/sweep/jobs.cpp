// Starting the workers, handing them runs, their loop, and taking their dumps back.
#include "sweep/jobs.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/errors.h"
#include "fixed_names.h"
#include "kept_export.h"

namespace sweep {
namespace {

// A default --jobs gives no more than one worker for every this many inputs: a worker
// costs a fork.
constexpr size_t DUMPS_PER_DEFAULT_JOB = 64;
// Descriptors the sweep holds for each worker: the write end of its runs' pipe and the
// read end of its dumps' pipe.
constexpr size_t WORKER_DESCRIPTORS = 2;
// Descriptors kept free for the sweep's own, beyond those open when the workers are
// counted (the outputs', the device root's): the two ends more that a worker's start
// holds for a moment, the folder the walk reads, the files the end of the run opens (a
// property's temporary file, the copy of the export), and one spare. A run with every
// output, a named root and --export was seen to need two of them.
constexpr size_t SWEEP_DESCRIPTORS = 6;
// Without /proc, the descriptors open are told by looking at each number up to this.
constexpr rlim_t DESCRIPTORS_LOOKED_AT_MAX = 65536;
// The signals that end the tool, and a worker with it, as they would end a process.
constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// Inputs a run: few enough that the last runs end together, enough that handing them
// out, and telling where their rows written in place go, cost little beside judging
// them.
constexpr size_t INPUTS_A_RUN = 64;
// Runs a worker holds at most, judged or waiting: while many are left, enough to go on
// with for some milliseconds while the sweep walks a folder or waits for a core; toward
// the end fewer, down to the least, so that the workers end together.
constexpr size_t RUNS_IN_HAND_MAX = 32;
constexpr size_t RUNS_IN_HAND_MIN = 2;
// How far the runs handed out may go past the next input to place, in runs a worker,
// and what the sweep may hold of what came back and is not yet placed: a worker held
// back (its core shared, a dump that is a FIFO) holds up no more than this.
constexpr size_t RUNS_AHEAD_A_WORKER = 2 * RUNS_IN_HAND_MAX;
constexpr size_t HELD_BYTES_MAX = 16 * 1024 * 1024;
// A worker writes its dumps this many bytes at a time, and both pipes hold this many
// bytes where the system lets a pipe grow so far.
constexpr size_t WRITE_SIZE = 64 * 1024;
constexpr int PIPE_SIZE = 1024 * 1024;
// How long the sweep waits for a worker's end before it looks at the rows' board again.
constexpr int FINISH_LOOK_MS = 10;
// While every worker has at least this many runs in hand, the sweep, with nothing to do,
// looks at what came back every millisecond rather than being woken by each run.
constexpr size_t RUNS_IN_HAND_TO_DOZE = 8;
constexpr int DOZE_MS = 1;
// What a message of this many bytes may take of a pipe: the pages of its bytes, and the
// ends of the two pages it starts and ends in.
constexpr size_t PIPE_PAGE_SIZE = 4096;
constexpr size_t room_for(size_t bytes)
{
    return bytes + 2 * PIPE_PAGE_SIZE;
}

void write_all(int fd, const std::string &bytes, const char *what)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw std::system_error(n < 0 ? errno : EIO, std::generic_category(), what);
        }
        done += static_cast<size_t>(n);
    }
}

// Input r added to the summary of its run.
void add_to_run(run_summary &s, const rendered_dump &r)
{
    ++s.count;
    if (!r.judged()) {
        s.input_errors.emplace_back(r.index, r.input_error);
    }
    for (const auto &set : r.effect.properties_set) {
        if (!set.first.starts_with(hostemu::PERSIST_PREFIX)) {
            continue;
        }
        const auto at = std::find_if(s.properties_kept.begin(), s.properties_kept.end(),
                                     [&](const auto &p) { return p.first == set.first; });
        if (at != s.properties_kept.end()) {
            at->second = set.second;
        } else {
            s.properties_kept.push_back(set);
        }
    }
    s.rows_bytes.resize(r.rows_bytes.size());
    for (size_t i = 0; i < r.rows_bytes.size(); ++i) {
        s.rows_bytes[i] += r.rows_bytes[i];
    }
}

// Whether the pipe has something to read now.
bool readable(int fd)
{
    pollfd pipe{fd, POLLIN, 0};
    const int ready = ::poll(&pipe, 1, 0);
    if (ready < 0 && errno != EINTR) {
        throw std::system_error(errno, std::generic_category(), "looking at the sweep's pipe");
    }
    return ready > 0;
}

// A worker's side: what it judges the runs with and what it sends back.
struct worker_side {
    dump_judging &judging;
    rows_in_place &rows;
    bool one_by_one; // each dump sent back; else each run's summary
    int results;
    std::string out;
    rendered_dump r;
    run_summary summary;
    worker_end end;

    void send()
    {
        write_all(results, out, "writing to the sweep");
        out.clear();
    }

    // The run judged, its rows kept for their place, what it came to sent whole.
    void judge(const input_run &run)
    {
        summary = {run.first, 0, {}, {}, {}};
        for (size_t k = 0; k < run.size(); ++k) {
            judging.take(run.first + k, run.at(k), r);
            if (r.effect.export_seen.opened) {
                end.last_export_open = run.first + k;
            }
            rows.keep(run.first, run.size(), r);
            if (!one_by_one) {
                add_to_run(summary, r);
                continue;
            }
            put_rendered(out, r);
            if (out.size() >= WRITE_SIZE) {
                send();
            }
        }
        if (!one_by_one) {
            put_run_summary(out, summary);
        }
        send();
    }

    // The worker's counts and the export as it kept it.
    void send_end()
    {
        end.totals = judging.totals().state().dump();
        end.kept = hostemu::kept_export_state();
        const std::span<const uint8_t> bytes = hostemu::kept_export_bytes();
        end.kept_bytes.assign(bytes.begin(), bytes.end());
        put_worker_end(out, end);
        send();
    }
};

// What a worker does, in its own process, to its end: it judges the runs the sweep
// hands it, in order, and sends the dumps back at the end of each run (or sooner, past
// WRITE_SIZE), so that the sweep hands it the next while it judges the ones in hand; it
// writes each run's rows written in place once the sweep says where they go; until the
// sweep closes its pipe.
[[noreturn]] void work(size_t w, pid_t sweep, worker_side side, int requests)
{
    int status = cli::EXIT_OK;
    try {
        message_buffer from_sweep;
        input_run run;
        rows_place place;
        bool more = true; // the sweep's pipe has not ended
        for (;;) {
            side.rows.write_ready();
            if (from_sweep.rows_place_next()) {
                from_sweep.get_rows_place(place);
                side.rows.place(place);
            } else if (from_sweep.get_input_run(run)) {
                side.judge(run);
                if (more && readable(requests)) {
                    more = from_sweep.read_from(requests); // the places come meanwhile
                }
            } else if (more) {
                more = from_sweep.read_from(requests);
            } else {
                break;
            }
        }
        if (side.rows.any_kept() && !side.rows.failure()) {
            throw std::logic_error("rows kept whose place never came");
        }
        side.send_end();
    } catch (const std::exception &e) {
        // A sweep that has ended (its pipes broken) wants nothing more of its workers.
        if (::getppid() == sweep) {
            std::cerr << cli::TOOL_NAME << ": internal error in worker " << w << ": " << e.what()
                      << "\n";
        }
        status = cli::EXIT_INTERNAL_ERROR;
    }
    // Nothing of the parent's is flushed or destroyed here: its buffers are its own.
    _exit(status);
}

// In a worker just forked from the sweep: it ends when the sweep ends, however that
// ends (SIGKILL from the kernel; the sweep may already have ended before it asked, and
// then it is another process's child), and a signal to the tool's process group ends it
// as it would end any process, without the sweep's handlers.
void become_worker(pid_t sweep)
{
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != sweep) {
        _exit(cli::EXIT_INTERNAL_ERROR); // nobody is left to read what it would judge
    }
    for (const int s : ENDING_SIGNALS) {
        (void)std::signal(s, SIG_DFL);
    }
}

// A pipe, both ends closed on exec; the write end asked to hold PIPE_SIZE bytes. How much
// it holds.
size_t make_pipe(int ends[2])
{
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "making a worker's pipe");
    }
    (void)::fcntl(ends[1], F_SETPIPE_SZ, PIPE_SIZE); // a smaller pipe only waits more often
    const int size = ::fcntl(ends[1], F_GETPIPE_SZ);
    return size > 0 ? static_cast<size_t>(size) : PIPE_PAGE_SIZE;
}

void note(const std::string &text)
{
    std::cerr << cli::TOOL_NAME << ": " << text << "\n";
}

// The cores this process may run on (its affinity).
size_t cores_to_run_on()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) == 0) {
        return std::max(1, CPU_COUNT(&cores));
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN); // more cores than a cpu_set_t holds
    return online > 0 ? static_cast<size_t>(online) : 1;
}

// The descriptors this process has open: the entries of /proc/self/fd less the one
// that reads them; without /proc, the numbers below the limit that are open.
size_t open_descriptors(rlim_t limit)
{
    if (DIR *fds = ::opendir("/proc/self/fd")) {
        size_t entries = 0;
        // readdir_r is deprecated; this stream is this thread's own.
        // cppcheck-suppress readdirCalled
        while (const dirent *e = ::readdir(fds)) {
            entries += e->d_name[0] != '.' ? 1 : 0;
        }
        (void)::closedir(fds); // read only
        return entries > 0 ? entries - 1 : 0;
    }
    size_t open = 0;
    for (rlim_t fd = 0; fd < std::min(limit, DESCRIPTORS_LOOKED_AT_MAX); ++fd) {
        open += ::fcntl(static_cast<int>(fd), F_GETFD) != -1 ? 1 : 0;
    }
    return open;
}

} // namespace

size_t most_jobs(const cli::run_options &o, bool own_build)
{
    if (o.sequence || !own_build || o.jobs == 1) {
        return 1;
    }
    const size_t cores = cores_to_run_on();
    const size_t most = std::min(cores, cli::JOBS_MAX);
    if (o.jobs == 0 || o.jobs <= most) {
        return o.jobs == 0 ? most : o.jobs;
    }
    note("--jobs lowered to " + std::to_string(most) + ": " +
         (cores <= cli::JOBS_MAX ? "the cores this process may run on" : "the most a run starts"));
    return most;
}

size_t jobs_within_descriptors(const cli::run_options &o, size_t most)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return most;
    }
    const rlim_t open = open_descriptors(limit.rlim_cur);
    const rlim_t free = limit.rlim_cur > open ? limit.rlim_cur - open : 0;
    const rlim_t room =
        free > SWEEP_DESCRIPTORS ? (free - SWEEP_DESCRIPTORS) / WORKER_DESCRIPTORS : 0;
    if (room >= most) {
        return most;
    }
    const std::string why =
        "the limit of " + std::to_string(limit.rlim_cur) + " open files (ulimit -n) leaves ";
    if (room == 0 && o.jobs != 0) {
        throw cli::input_error("--jobs: " + why +
                               "no room for a worker: raise it, or give --jobs 1");
    }
    const size_t taken = std::max<size_t>(static_cast<size_t>(room), 1);
    note("--jobs lowered to " + std::to_string(taken) +
         (o.jobs != 0 ? std::string() : " from its default of " + std::to_string(most)) + ": " +
         why + "room for no more workers");
    return taken;
}

size_t jobs_for(const cli::run_options &o, size_t most, size_t inputs)
{
    const size_t wanted =
        o.jobs != 0 ? inputs : (inputs + DUMPS_PER_DEFAULT_JOB - 1) / DUMPS_PER_DEFAULT_JOB;
    return std::max<size_t>(1, std::min(most, wanted));
}

workers::workers(dump_judging &judging, const std::vector<std::unique_ptr<sink_writer>> &writers,
                 const device::root &root)
    : judging_(judging), root_(root), rows_(writers, INPUTS_A_RUN), one_by_one_(false)
{
    for (size_t k = 0; k < writers.size(); ++k) {
        one_by_one_ = one_by_one_ || (!rows_.takes(k) && writers[k]->takes_dumps());
    }
}

void workers::start()
{
    int runs[2];
    int dumps[2];
    runs_room_ = make_pipe(runs);
    try {
        (void)make_pipe(dumps);
    } catch (...) {
        (void)::close(runs[0]);
        (void)::close(runs[1]);
        throw;
    }
    const pid_t sweep = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int cause = errno;
        for (const int fd : {runs[0], runs[1], dumps[0], dumps[1]}) {
            (void)::close(fd);
        }
        throw std::system_error(cause, std::generic_category(), "starting a worker");
    }
    if (pid == 0) {
        become_worker(sweep);
        root_.close_lock_in_child();
        (void)::close(runs[1]);
        (void)::close(dumps[0]);
        for (const worker &other : workers_) {
            // The earlier workers' pipes are the sweep's: a worker holding the end of
            // another's runs would keep that one from ever seeing their end.
            (void)::close(other.requests);
            (void)::close(other.results);
        }
        work(workers_.size(), sweep, {judging_, rows_, one_by_one_, dumps[1], {}, {}, {}, {}},
             runs[0]);
    }
    (void)::close(runs[0]);
    (void)::close(dumps[1]);
    // The sweep looks at every worker's pipes in turn and waits in poll alone.
    (void)::fcntl(dumps[0], F_SETFL, O_NONBLOCK);
    (void)::fcntl(runs[1], F_SETFL, O_NONBLOCK);
    worker &w = workers_.emplace_back();
    w.pid = pid;
    w.requests = runs[1];
    w.results = dumps[0];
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
        for (int *fd : {&w.requests, &w.results}) {
            if (*fd >= 0) {
                (void)::close(*fd);
                *fd = -1;
            }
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

bool workers::has_room(const worker &w, size_t runs, size_t room) const
{
    // A worker with nothing in hand reads its pipe, so a run of any size gets through.
    return w.in_hand.empty() || (w.in_hand.size() < runs && w.room_taken + room <= runs_room_);
}

void workers::hand(worker &w)
{
    size_t done = 0;
    while (done < w.outgoing.size()) {
        const ssize_t n = ::write(w.requests, w.outgoing.data() + done, w.outgoing.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            break; // the rest once the pipe has room: the sweep never waits for a worker
        }
        if (n <= 0) {
            ended_early(w); // a worker gone takes no more: its pipe is broken
        }
        done += static_cast<size_t>(n);
    }
    w.outgoing.erase(0, done);
}

void workers::deal(const input_list &inputs, bool all_known, size_t next)
{
    const size_t ahead = workers_.size() * RUNS_AHEAD_A_WORKER * INPUTS_A_RUN;
    // Of the runs left to hand out, the workers' share each, within the bounds.
    const size_t left =
        all_known ? (inputs.size() - dealt_ + INPUTS_A_RUN - 1) / INPUTS_A_RUN : SIZE_MAX;
    const size_t in_hand = std::clamp(left / workers_.size(), RUNS_IN_HAND_MIN, RUNS_IN_HAND_MAX);
    size_t held = 0;
    for (const worker &w : workers_) {
        held += w.received.held();
    }
    input_run run;
    while (dealt_ < inputs.size() && (all_known || dealt_ + INPUTS_A_RUN <= inputs.size()) &&
           dealt_ < next + ahead && held < HELD_BYTES_MAX &&
           rows_.may_hand(dealt_ / INPUTS_A_RUN)) {
        const size_t run_size = std::min(INPUTS_A_RUN, inputs.size() - dealt_);
        run.first = dealt_;
        run.paths.resize(run_size);
        run.errors.resize(run_size);
        run.found_in_walk.resize(run_size);
        for (size_t k = 0; k < run_size; ++k) {
            inputs.path(dealt_ + k, run.paths[k]);
            run.errors[k] = inputs.error(dealt_ + k);
            run.found_in_walk[k] = inputs.found_in_walk(dealt_ + k);
        }
        std::string message;
        put_input_run(message, run);
        // The worker with the least in hand that has room for it.
        worker *to = nullptr;
        for (worker &w : workers_) {
            if (has_room(w, in_hand, room_for(message.size())) &&
                (to == nullptr || w.in_hand.size() < to->in_hand.size())) {
                to = &w;
            }
        }
        if (to == nullptr) {
            break;
        }
        to->in_hand.push_back({one_by_one_ ? run_size : 1, room_for(message.size())});
        to->room_taken += to->in_hand.back().room;
        to->outgoing += message;
        owner_.push_back(static_cast<uint32_t>(to - workers_.data()));
        dealt_ += run_size;
    }
    for (worker &w : workers_) {
        hand(w);
    }
}

void workers::read(worker &w)
{
    if (!w.received.read_from(w.results)) {
        w.ended = true;
    }
    w.came += w.received.newly_whole();
    // The dumps come in the order of the runs: a run is done once its last has come.
    while (!w.in_hand.empty() && w.came >= w.in_hand.front().messages) {
        w.came -= w.in_hand.front().messages;
        w.room_taken -= w.in_hand.front().room;
        w.in_hand.pop_front();
    }
}

void workers::receive(size_t next, bool wait)
{
    const bool doze = wait && std::ranges::all_of(workers_, [](const worker &w) {
                          return w.in_hand.size() >= RUNS_IN_HAND_TO_DOZE;
                      });
    // Each worker's pipe of dumps (dozing, only its end wakes the sweep), then the pipes
    // of runs that still have some to take.
    std::vector<pollfd> pipes;
    pipes.reserve(2 * workers_.size());
    for (const worker &w : workers_) {
        pipes.push_back({w.results, static_cast<short>(w.ended || doze ? 0 : POLLIN), 0});
    }
    for (const worker &w : workers_) {
        pipes.push_back({w.outgoing.empty() ? -1 : w.requests, POLLOUT, 0});
    }
    const int woken = ::poll(pipes.data(), pipes.size(), doze ? DOZE_MS : wait ? -1 : 0);
    if (woken < 0 && errno != EINTR) {
        throw std::system_error(errno, std::generic_category(), "waiting for the workers");
    }
    for (size_t k = 0; k < workers_.size(); ++k) {
        if (doze || (pipes[k].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            read(workers_[k]);
        }
        if ((pipes[workers_.size() + k].revents & (POLLOUT | POLLERR)) != 0) {
            hand(workers_[k]);
        }
    }
    // The worker of the next input has ended without it: it never will.
    if (next < dealt_) {
        worker &owner = workers_.at(owner_[next / INPUTS_A_RUN]);
        if (owner.ended && !owner.received.whole()) {
            ended_early(owner);
        }
    }
}

bool workers::ready(size_t i) const
{
    return i < dealt_ && workers_[owner_[i / INPUTS_A_RUN]].received.whole();
}

void workers::take(size_t i, rendered_dump &out)
{
    worker &w = workers_.at(owner_.at(i / INPUTS_A_RUN));
    if (!w.received.get_rendered(out) || out.index != i) {
        throw std::logic_error("a worker's dump out of order");
    }
    // The run's first placed: where its rows go is known, and goes to its worker.
    if (const std::optional<rows_place> place = rows_.placed(i, 1, out.rows_bytes)) {
        put_rows_place(w.outgoing, *place);
    }
}

void workers::take_run(size_t first, run_summary &out)
{
    worker &w = workers_.at(owner_.at(first / INPUTS_A_RUN));
    if (!w.received.get_run_summary(out) || out.first != first) {
        throw std::logic_error("a worker's run out of order");
    }
    if (const std::optional<rows_place> place = rows_.placed(first, out.count, out.rows_bytes)) {
        put_rows_place(w.outgoing, *place);
    }
}

void workers::finish(lot::summary &totals)
{
    // The last places of rows handed, what comes back meanwhile taken in.
    while (std::ranges::any_of(workers_, [](const worker &w) { return !w.outgoing.empty(); })) {
        if (rows_.failure()) {
            return;
        }
        receive(dealt_, true);
    }
    for (worker &w : workers_) {
        (void)::close(w.requests); // no more runs: the worker sends its end
        w.requests = -1;
    }
    std::optional<size_t> last_open;
    for (worker &w : workers_) {
        worker_end end;
        while (!w.received.get_worker_end(end)) {
            if (rows_.failure()) {
                return; // the rows cannot all be written: a worker may wait for ever
            }
            if (w.ended) {
                ended_early(w);
            }
            pollfd pipe{w.results, POLLIN, 0};
            if (::poll(&pipe, 1, FINISH_LOOK_MS) < 0 && errno != EINTR) {
                throw std::system_error(errno, std::generic_category(), "waiting for a worker");
            }
            read(w);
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

} // namespace sweep
