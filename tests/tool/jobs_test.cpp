// --jobs: the same lot judged by one process and by several gives the same bytes on
// standard output and standard error, in the CSV rows, the JSON lines, the document and
// the page, and leaves the same device files (each property and the export as the last
// dump left them), whichever worker judged which dump.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <csignal>
#include <ctime>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using namespace tool_runner;

const std::string LOT = SAMPLES + "/lot";
const std::string LIMITS = std::string(ZORBEL_SAMPLE_SOURCE_DIR) + "/limits.json";
const std::string VALID_DESCRIPTION = std::string(ZORBEL_SAMPLE_SOURCE_DIR) + "/valid.json";

// Everything a run leaves: what it printed and the files it wrote.
struct run_outcome {
    int status;
    std::string out;
    std::string err;
    std::vector<std::pair<std::string, std::string>> files; // relative path, bytes

    bool operator==(const run_outcome &) const = default;
};

// The cores the tool's processes may run on, as they inherit this one's affinity.
size_t cores_here()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    return sched_getaffinity(0, sizeof cores, &cores) == 0 ? static_cast<size_t>(CPU_COUNT(&cores))
                                                           : 1;
}

// What --jobs N says first on stderr where this machine has fewer cores: the tool takes
// as many as there are.
std::string jobs_note(const std::string &jobs)
{
    const size_t cores = cores_here();
    return std::stoul(jobs) > cores ? "zorbel-otp: --jobs lowered to " + std::to_string(cores) +
                                          ": the cores this process may run on\n"
                                    : "";
}

// err with that note checked and taken off, so that runs compare as on enough cores.
std::string without_jobs_note(const std::string &err, const std::string &jobs)
{
    const std::string note = jobs_note(jobs);
    EXPECT_EQ(err.substr(0, note.size()), note);
    return err.substr(note.size());
}

class Jobs : public Tool {
  protected:
    void SetUp() override
    {
        Tool::SetUp();
        // Another export blob, then a module without one: the export the lot leaves is
        // the blob of the last dump that wrote it, not of the last dump.
        std::ofstream(dir_ / "other_blob.json")
            << R"({"base": ")" << VALID_DESCRIPTION << R"(", "dual_camera": {"fill": 91}})";
        ASSERT_EQ(tool({"build", "other_blob.json", "-o", "other_blob.bin"}).status, 0);
        lot_ = {LOT,           sample("valid"),      sample("erased"),
                "missing.bin", sample("corrupt_wb"), sample("short"),
                LOT,           "other_blob.bin",     LOT + "/m12_no_dual_camera.bin"};
    }

    // The run in a fresh device root; the files it wrote into the folder and the root.
    run_outcome run(std::vector<std::string> args, const std::string &jobs)
    {
        fs::remove_all(device(""));
        for (const char *f : {"lot.csv", "lot.jsonl", "lot.html"}) {
            fs::remove(dir_ / f);
        }
        args.insert(args.begin() + 1, {"--jobs", jobs});
        args.insert(args.end(), lot_.begin(), lot_.end());
        const tool_run r = tool(with_root(args));
        run_outcome o{r.status, r.out, without_jobs_note(r.err, jobs), {}};
        for (const fs::directory_entry &e : fs::recursive_directory_iterator(dir_)) {
            const std::string rel = fs::relative(e.path(), dir_).string();
            if (e.is_regular_file() && !rel.ends_with(".bin") && !rel.ends_with(".json")) {
                o.files.emplace_back(rel, slurp(e.path()));
            }
        }
        std::sort(o.files.begin(), o.files.end());
        return o;
    }

    // Folders of count links to the sample lot's dumps each, in big/: more inputs than
    // the walk finds in a step, so that the workers start while it goes on.
    void make_big_lot(int folders, int count)
    {
        std::vector<fs::path> dumps;
        for (const fs::directory_entry &e : fs::directory_iterator(LOT)) {
            dumps.push_back(e.path());
        }
        std::sort(dumps.begin(), dumps.end());
        for (int f = 0; f < folders; ++f) {
            const fs::path folder = dir_ / "big" / ("f" + std::to_string(f));
            fs::create_directories(folder);
            for (int i = 0; i < count; ++i) {
                const std::string name = std::string(i < 10    ? "00"
                                                     : i < 100 ? "0"
                                                               : "") +
                                         std::to_string(i) + ".bin";
                fs::create_symlink(dumps[static_cast<size_t>(i) % dumps.size()], folder / name);
            }
        }
    }

    std::vector<std::string> lot_;
};

TEST_F(Jobs, EveryOutputTheSameAsWithOneJob)
{
    const std::vector<std::vector<std::string>> commands = {
        {"check", "--limits", LIMITS, "--csv", "lot.csv", "--jsonl", "lot.jsonl", "--html",
         "lot.html"},
        {"check", "--limits", LIMITS},
        {"inspect", "--csv", "lot.csv", "--jsonl", "lot.jsonl", "--jsonl-full"},
        {"inspect", "--json"},
        {"inspect", "--log"},
        {"inspect", "--html", "lot.html", "--quiet"},
    };
    for (const std::vector<std::string> &command : commands) {
        SCOPED_TRACE(command[0] + " " + command[1]);
        const run_outcome one = run(command, "1");
        EXPECT_FALSE(one.files.empty());
        for (const char *jobs : {"2", "3", "8"}) {
            SCOPED_TRACE(std::string("--jobs ") + jobs);
            EXPECT_EQ(run(command, jobs), one);
        }
    }
}

// A page of single dumps, each with its report and the device's state after it. The
// erased dump is its worker's first, and comes after a dump that wrote the export: the
// report says the export is there, left from an earlier run.
TEST_F(Jobs, PageOfSingleDumpsTheSame)
{
    lot_ = {sample("valid"),
            sample("erased"),
            sample("corrupt_wb"),
            sample("short"),
            LOT + "/m07_lsc_tilted.bin",
            sample("valid")};
    const std::vector<std::string> command = {"inspect", "--html", "lot.html"};
    const run_outcome one = run(command, "1");
    EXPECT_NE(slurp(dir_ / "lot.html").find("EEPROM dump inspection"), std::string::npos);
    EXPECT_NE(one.out.find("arcsoft_otp.bin, 2048 bytes, left from an earlier run\n"),
              std::string::npos);
    EXPECT_EQ(run(command, "3"), one);
}

// The device's files after the lot: the value property keeps the mask of the last
// failing dump, the export is the blob of the last dump that wrote one.
TEST_F(Jobs, DeviceFilesThoseOfTheLastDumps)
{
    const run_outcome r = run({"inspect", "--csv", "lot.csv"}, "4");
    EXPECT_EQ(r.status, 2);
    std::vector<uint8_t> blob(2048, 91);
    const fs::path camera = dir_ / "zorbel-device/data/misc/camera/arcsoft_otp.bin";
    EXPECT_EQ(slurp(camera), std::string(blob.begin(), blob.end()));
    EXPECT_EQ(slurp(dir_ / "zorbel-device/data/property" / STATUS), "fail");
    EXPECT_EQ(slurp(dir_ / "zorbel-device/data/property" / STATUS_VALUE), "32");
}

// Workers that share their cores with the sweep (two workers and the sweep on two
// cores): the lot still ends as with one job, every time.
TEST_F(Jobs, WorkersOnTheSweepsCoreEndWell)
{
    const std::vector<std::string> check = {"check", "--quiet", "--limits",
                                            LIMITS,  "--csv",   "lot.csv"};
    const run_outcome one = run(check, "1");
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 2) {
        GTEST_SKIP() << "one core: no two workers run";
    }
    cpu_set_t two_cores;
    CPU_ZERO(&two_cores);
    for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&two_cores) < 2; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &two_cores);
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof two_cores, &two_cores), 0); // the tool inherits it
    for (int i = 0; i < 30; ++i) {
        const run_outcome two = run(check, "2");
        if (two != one) {
            ADD_FAILURE() << "run " << i << ": status " << two.status << ", " << two.err;
            break;
        }
    }
    EXPECT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}

// A lot of more dumps than the walk finds in a step, in folders, a link to nothing among
// them: the workers judge while the walk goes on and write the CSV's rows in place, run
// by run, the last one short; every output is still that of one job.
TEST_F(Jobs, LotJudgedWhileItIsWalked)
{
    make_big_lot(3, 700);
    fs::create_symlink(dir_ / "nothing.bin", dir_ / "big/f1/355a.bin");
    lot_ = {"big"};
    const std::vector<std::vector<std::string>> commands = {
        {"check", "--limits", LIMITS},
        {"inspect", "--csv", "lot.csv"},
        {"check", "--limits", LIMITS, "--csv", "lot.csv", "--jsonl", "lot.jsonl"},
    };
    for (const std::vector<std::string> &command : commands) {
        SCOPED_TRACE(command[0] + " " + command[1]);
        const run_outcome one = run(command, "1");
        EXPECT_EQ(one.status, 2);
        EXPECT_NE(one.err.find("big/f1/355a.bin: a link to nothing"), std::string::npos) << one.err;
        EXPECT_EQ(run(command, "3"), one);
    }
    EXPECT_EQ(lines_of(slurp(dir_ / "lot.csv"), "\r\n").size(), 2102u); // header and rows

    // The same lot as a list on standard input, a path a line, its folders among them.
    std::ofstream list(dir_ / "list.txt");
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(dir_ / "big")) {
        list << fs::relative(e.path(), dir_).string() << "\n";
    }
    list.close();
    std::vector<std::string> csv;
    for (const char *jobs : {"1", "3"}) {
        const tool_run r =
            run_in(dir_, TOOL, with_root({"inspect", "--jobs", jobs, "--csv", "list.csv", "-"}),
                   (dir_ / "list.txt").string());
        EXPECT_EQ(r.status, 2) << r.err;
        csv.push_back(r.out + without_jobs_note(r.err, jobs) + slurp(dir_ / "list.csv"));
    }
    EXPECT_EQ(csv[0], csv[1]);
}

// A CSV that cannot grow past a size (the limit on a file's size): with one job or
// several, the failure is said once, the status is 2, and the CSV that was there stays
// as it was, with no temporary file beside it; the runs' properties are still written.
TEST_F(Jobs, AFailedWriteLeavesTheCsvThatWasThere)
{
    make_big_lot(2, 700);
    const tool_run whole =
        tool(with_root({"check", "--jobs", "1", "--limits", LIMITS, "--csv", "whole.csv", "big"}));
    ASSERT_EQ(whole.status, 1) << whole.err;
    constexpr rlim_t FILE_BYTES_MAX = 200 * 1024;
    ASSERT_GT(slurp(dir_ / "whole.csv").size(), FILE_BYTES_MAX);
    for (const char *jobs : {"1", "3"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        fs::remove_all(device(""));
        std::ofstream(dir_ / "cut.csv") << "old\r\n";
        const tool_run r = run_in(
            dir_, TOOL,
            with_root({"check", "--jobs", jobs, "--limits", LIMITS, "--csv", "cut.csv", "big"}),
            "/dev/null", [] {
                const rlimit limit{FILE_BYTES_MAX, FILE_BYTES_MAX};
                (void)setrlimit(RLIMIT_FSIZE, &limit);
                (void)signal(SIGXFSZ, SIG_IGN); // a write past it fails instead
            });
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, jobs_note(jobs) + "zorbel-otp: cut.csv: cannot write: File too large\n");
        EXPECT_EQ(slurp(dir_ / "cut.csv"), "old\r\n");
        for (const fs::directory_entry &e : fs::directory_iterator(dir_)) {
            EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
        }
        EXPECT_TRUE(fs::is_regular_file(property_file(STATUS))); // the runs' still written
    }
}

TEST_F(Jobs, SequenceTakesOneJob)
{
    const tool_run refused =
        tool({"inspect", "--sequence", "--jobs", "2", sample("valid"), sample("erased")});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "zorbel-otp: --sequence runs every dump through one library in "
                           "turn: it takes --jobs 1\n");
    EXPECT_EQ(
        tool({"inspect", "--sequence", "--csv", "x.csv", sample("valid"), sample("erased")}).status,
        1);
    EXPECT_EQ(tool({"inspect", "--jobs", "0", sample("valid")}).status, 2);
}

// The children the tool has started, as the kernel lists them.
std::vector<pid_t> children_of(pid_t pid)
{
    std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                       "/children");
    std::vector<pid_t> out;
    for (pid_t child = 0; list >> child;) {
        out.push_back(child);
    }
    return out;
}

void pause_ms(long ms)
{
    const timespec pause = {ms / 1000, (ms % 1000) * 1000000};
    nanosleep(&pause, nullptr);
}

// A worker held in the read of a terminal nobody types into yet holds its runs, the
// first among them; the others take the other runs. Fed late, the lot ends as with one
// job; with its workers killed, it ends with an error rather than waiting for ever.
TEST_F(Jobs, AWorkerHeldBackOrKilled)
{
    const size_t count = std::min<size_t>(3, cores_here()); // workers, one core each
    if (count < 2) {
        GTEST_SKIP() << "one core: no two workers run";
    }
    const std::string jobs = std::to_string(count);
    // The dump and a byte past it: the read ends there, the terminal having no end.
    const std::string dump = slurp(sample("valid")) + '\x01';
    held_terminal terminal;
    fs::create_symlink(terminal.path(), dir_ / "waiting.bin");
    std::vector<std::string> inputs = {"waiting.bin"};
    inputs.insert(inputs.end(), 16, LOT); // a few runs of inputs
    const auto start = [&](const std::string &jobs, const std::string &csv) {
        std::vector<std::string> args = {"check",    "--quiet", "--jobs", jobs,
                                         "--limits", LIMITS,    "--csv",  csv};
        args.insert(args.end(), inputs.begin(), inputs.end());
        return start_in(dir_, TOOL, with_root(args), "out.txt", "err.txt");
    };
    const auto feed = [&] { terminal.feed(dump); };
    // The tool's status once it ends, or -1 if it has not within 20 s (then killed).
    const auto ended = [](pid_t pid) {
        int wstatus = 0;
        for (int i = 0; i < 2000; ++i) {
            if (waitpid(pid, &wstatus, WNOHANG) == pid) {
                return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -2;
            }
            pause_ms(10);
        }
        kill(pid, SIGKILL);
        waitpid(pid, &wstatus, 0);
        return -1;
    };
    const auto workers_started = [count](pid_t pid) {
        for (int i = 0; i < 2000 && children_of(pid).size() < count; ++i) {
            pause_ms(10);
        }
        return children_of(pid);
    };

    const pid_t one = start("1", "one.csv");
    feed();
    ASSERT_EQ(ended(one), 1);

    const pid_t late = start(jobs, "late.csv");
    ASSERT_EQ(workers_started(late).size(), count);
    pause_ms(300); // the other workers' runs done meanwhile
    feed();
    ASSERT_EQ(ended(late), 1);
    EXPECT_EQ(slurp(dir_ / "late.csv"), slurp(dir_ / "one.csv"));

    const pid_t killed = start(jobs, "killed.csv");
    const std::vector<pid_t> workers = workers_started(killed);
    ASSERT_EQ(workers.size(), count);
    pause_ms(300);
    for (const pid_t w : workers) {
        kill(w, SIGKILL);
    }
    ASSERT_EQ(ended(killed), 3);
    EXPECT_EQ(slurp(dir_ / "err.txt"),
              "zorbel-otp: internal error: a worker of the lot ended early, by signal Killed\n");
}

// A write that fails while a worker is still held (in the read of a terminal nobody
// types into): the workers are stopped, and the temporary root stays the sweep's, which
// still writes the runs' properties into it and then removes it.
TEST_F(Jobs, AFailedWriteLeavesTheTemporaryRootToTheSweep)
{
    held_terminal terminal;
    fs::create_symlink(terminal.path(), dir_ / "waiting.bin");
    fs::create_directories(dir_ / "tmp");
    std::vector<std::string> args = {"check",    "--quiet", "--jobs", "2",
                                     "--limits", LIMITS,    "--csv",  "/dev/full"};
    for (int i = 0; i < 300; ++i) {
        args.push_back(sample("valid")); // rows past the 64 KiB held for a device
    }
    args.push_back("waiting.bin");
    const std::string tmp = (dir_ / "tmp").string();
    const tool_run r =
        run_in(dir_, TOOL, args, "/dev/null", [&tmp] { setenv("TMPDIR", tmp.c_str(), 1); });
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zorbel-otp: /dev/full: cannot write: No space left on device\n");
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
}

// --jobs 0 and what is no number are refused; more than the cores are lowered to them
// (to cli::JOBS_MAX past it), with a note, and the lot ends as with one job.
TEST_F(Jobs, NumberRefusedOrLowered)
{
    const size_t cores = cores_here();
    const std::string lowered =
        "zorbel-otp: --jobs lowered to " +
        (cores <= 64 ? std::to_string(cores) + ": the cores this process may run on\n"
                     : std::string("64: the most a run starts\n"));
    struct jobs_case {
        const char *jobs;
        int status;
        std::string err;
    };
    const jobs_case cases[] = {
        {"0", 2,
         "zorbel-otp: --jobs: 0 processes would judge no dump: give 1 (the dumps judged in this "
         "process) or more\n"},
        {"-1", 2, "zorbel-otp: --jobs: not a number of processes: -1\n"},
        {"2x", 2, "zorbel-otp: --jobs: not a number of processes: 2x\n"},
        {"", 2, "zorbel-otp: --jobs: not a number of processes: \n"},
        {"100000", 1, lowered},
        {"4294967295", 1, lowered},
        {"99999999999999999999", 1, lowered},
    };
    ASSERT_EQ(tool(with_root({"check", "--limits", LIMITS, "--csv", "one.csv", LOT})).status, 1);
    for (const jobs_case &c : cases) {
        SCOPED_TRACE(c.jobs);
        fs::remove(dir_ / "lot.csv");
        const tool_run r = tool(
            with_root({"check", "--jobs", c.jobs, "--limits", LIMITS, "--csv", "lot.csv", LOT}));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        if (c.status == 1) {
            EXPECT_EQ(slurp(dir_ / "lot.csv"), slurp(dir_ / "one.csv"));
        }
    }
}

// A lot whose first dump is a terminal nobody types into yet, its worker held in the
// read, the others done and waiting: the tool started under start_in, its workers once
// all are started.
class HeldLot : public Jobs {
  protected:
    void SetUp() override
    {
        Jobs::SetUp();
        fs::create_symlink(terminal_.path(), dir_ / "waiting.bin");
        fs::create_directories(dir_ / "tmp");
    }

    // The valid dump and a byte past it: the held read ends there, the terminal having
    // no end.
    void feed() const { terminal_.feed(slurp(sample("valid")) + '\x01'); }

    // args then the lot; with a temporary root in tmp/ unless args name one.
    pid_t start(std::vector<std::string> args)
    {
        args.push_back("waiting.bin");
        args.insert(args.end(), 16, LOT);
        const std::string tmp = (dir_ / "tmp").string();
        return start_in(dir_, TOOL, args, "out.txt", "err.txt", "/dev/null",
                        [tmp] { setenv("TMPDIR", tmp.c_str(), 1); });
    }

    static std::vector<pid_t> workers_started(pid_t tool, size_t count)
    {
        for (int i = 0; i < 2000 && children_of(tool).size() < count; ++i) {
            pause_ms(10);
        }
        return children_of(tool);
    }

    // Gone, or ended and not yet taken by the process that inherited it: true once it
    // is, false if it still runs after 20 s.
    static bool ends(pid_t pid)
    {
        for (int i = 0; i < 2000; ++i) {
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            if (!std::getline(stat, line) || line.substr(line.rfind(')') + 2, 1) == "Z") {
                return true;
            }
            pause_ms(10);
        }
        return false;
    }

    // The wait status of the tool, which ends within 20 s or is killed (-1).
    static int wait_status(pid_t tool)
    {
        int wstatus = 0;
        for (int i = 0; i < 2000; ++i) {
            if (waitpid(tool, &wstatus, WNOHANG) == tool) {
                return wstatus;
            }
            pause_ms(10);
        }
        kill(tool, SIGKILL);
        waitpid(tool, &wstatus, 0);
        return -1;
    }

    held_terminal terminal_;
};

// No more workers than cores, however many --jobs asks for, on more dumps than that.
TEST_F(HeldLot, NoMoreWorkersThanCores)
{
    const size_t most = std::min<size_t>(cores_here(), 64);
    if (most < 2) {
        GTEST_SKIP() << "one core: no workers run";
    }
    const pid_t tool =
        start(with_root({"check", "--quiet", "--jobs", "100000", "--limits", LIMITS}));
    EXPECT_EQ(workers_started(tool, most).size(), most);
    pause_ms(300); // any more would have started meanwhile
    EXPECT_EQ(children_of(tool).size(), most);
    feed();
    const int wstatus = wait_status(tool);
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 1) << wstatus;
}

// The tool killed (SIGKILL, no handler runs): its workers end with it, the one held in
// the terminal's read too, and none of them held the device root's lock, so the next run on
// the root does not wait.
TEST_F(HeldLot, WorkersEndWithTheTool)
{
    const size_t count = std::min<size_t>(3, cores_here());
    if (count < 2) {
        GTEST_SKIP() << "one core: no workers run";
    }
    const pid_t tool =
        start(with_root({"check", "--quiet", "--jobs", std::to_string(count), "--limits", LIMITS}));
    const std::vector<pid_t> workers = workers_started(tool, count);
    ASSERT_EQ(workers.size(), count);
    // A worker closes its copy of the lock's descriptor right after it starts.
    const fs::path lock = fs::canonical(device(".zorbel-otp.lock"));
    const auto holds_lock = [&lock](pid_t w) {
        for (const fs::directory_entry &fd :
             fs::directory_iterator("/proc/" + std::to_string(w) + "/fd")) {
            std::error_code ec;
            if (fs::read_symlink(fd.path(), ec) == lock) {
                return true;
            }
        }
        return false;
    };
    for (const pid_t w : workers) {
        bool held = true;
        for (int i = 0; i < 2000 && held; ++i) {
            held = holds_lock(w);
            pause_ms(held ? 10 : 0);
        }
        EXPECT_FALSE(held) << "worker " << w;
    }
    kill(tool, SIGKILL);
    EXPECT_TRUE(WIFSIGNALED(wait_status(tool)));
    for (const pid_t w : workers) {
        EXPECT_TRUE(ends(w)) << "worker " << w;
    }
    const pid_t next =
        start_in(dir_, TOOL, with_root({"inspect", sample("valid")}), "next.txt", "next-err.txt");
    const int wstatus = wait_status(next);
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << wstatus;
    EXPECT_EQ(slurp(dir_ / "next-err.txt"), "");
}

// A signal that ends a process, sent to the tool alone: it ends by that signal, its
// workers end without a word, and its temporary device root is gone.
TEST_F(HeldLot, SignalToTheToolAloneEndsItsWorkersQuietly)
{
    const size_t count = std::min<size_t>(3, cores_here());
    if (count < 2) {
        GTEST_SKIP() << "one core: no workers run";
    }
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        const pid_t tool =
            start({"check", "--quiet", "--jobs", std::to_string(count), "--limits", LIMITS});
        const std::vector<pid_t> workers = workers_started(tool, count);
        ASSERT_EQ(workers.size(), count);
        EXPECT_FALSE(fs::is_empty(dir_ / "tmp"));
        kill(tool, sig);
        const int wstatus = wait_status(tool);
        EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == sig) << wstatus;
        for (const pid_t w : workers) {
            EXPECT_TRUE(ends(w)) << "worker " << w;
        }
        EXPECT_EQ(slurp(dir_ / "err.txt"), "");
        EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
    }
}

// The limit on open descriptors raised two at a time: no room for a worker is refused,
// then one more worker runs for each two descriptors more, each time said, until the
// limit no longer holds --jobs back; every run that ran ends as with one job.
TEST_F(Jobs, FewerWorkersWhenDescriptorsRunShort)
{
    const std::vector<std::string> lot = {LOT, LOT, LOT};
    std::vector<std::string> args = {"check", "--jobs", "16",     "--limits",
                                     LIMITS,  "--csv",  "lot.csv"};
    args.insert(args.end(), lot.begin(), lot.end());
    std::vector<std::string> one_job = args;
    one_job[2] = "1";
    one_job[6] = "one.csv";
    ASSERT_EQ(tool(with_root(one_job)).status, 1);
    const std::string cores_note = jobs_note("16");
    size_t workers = 0; // the last run's, from its note
    bool refused = false;
    for (rlim_t limit = 16; limit < 256; limit += 2) {
        SCOPED_TRACE("RLIMIT_NOFILE " + std::to_string(limit));
        fs::remove(dir_ / "lot.csv");
        const tool_run r = run_in(dir_, TOOL, with_root(args), "/dev/null", [limit] {
            const rlimit files{limit, limit};
            (void)setrlimit(RLIMIT_NOFILE, &files);
        });
        const std::string why =
            "the limit of " + std::to_string(limit) + " open files (ulimit -n) leaves ";
        if (workers == 0 && r.status == 2) {
            EXPECT_EQ(r.err, cores_note + "zorbel-otp: --jobs: " + why +
                                 "no room for a worker: raise it, or give --jobs 1\n");
            refused = true;
            continue;
        }
        EXPECT_TRUE(refused);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(slurp(dir_ / "lot.csv"), slurp(dir_ / "one.csv"));
        if (r.err == cores_note) {
            break; // as many as --jobs takes on this machine
        }
        ++workers;
        EXPECT_EQ(r.err, cores_note + "zorbel-otp: --jobs lowered to " + std::to_string(workers) +
                             ": " + why + "room for no more workers\n");
    }
    EXPECT_TRUE(refused);
    EXPECT_GE(workers, 1u);
}

// A file grown to the limit on a file's size, SIGXFSZ left as it ends a process: a failed
// write like any other, with one job and with workers writing the rows, and the
// temporary device root removed.
TEST_F(Jobs, FileSizeLimitIsAWriteError)
{
    ASSERT_EQ(tool(with_root({"check", "--limits", LIMITS, "--csv", "whole.csv", LOT})).status, 1);
    const rlim_t half = slurp(dir_ / "whole.csv").size() / 2;
    fs::create_directories(dir_ / "tmp");
    const std::string tmp = (dir_ / "tmp").string();
    for (const char *jobs : {"1", "2"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        const tool_run r = run_in(
            dir_, TOOL, {"check", "--jobs", jobs, "--limits", LIMITS, "--csv", "cut.csv", LOT},
            "/dev/null", [half, &tmp] {
                const rlimit size{half, half};
                (void)setrlimit(RLIMIT_FSIZE, &size);
                (void)signal(SIGXFSZ, SIG_DFL);
                setenv("TMPDIR", tmp.c_str(), 1);
            });
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, jobs_note(jobs) + "zorbel-otp: cut.csv: cannot write: File too large\n");
        EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
    }
}

} // namespace
