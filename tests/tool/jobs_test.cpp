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
        run_outcome o{r.status, r.out, r.err, {}};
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

// Workers that share one core with the sweep: the lot still ends as with one job, every
// time.
TEST_F(Jobs, WorkersOnTheSweepsCoreEndWell)
{
    const std::vector<std::string> check = {"check", "--quiet", "--limits",
                                            LIMITS,  "--csv",   "lot.csv"};
    const run_outcome one = run(check, "1");
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    cpu_set_t here;
    CPU_ZERO(&here);
    CPU_SET(sched_getcpu(), &here);
    ASSERT_EQ(sched_setaffinity(0, sizeof here, &here), 0); // the tool's processes inherit it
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
        csv.push_back(r.out + r.err + slurp(dir_ / "list.csv"));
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
        EXPECT_EQ(r.err, "zorbel-otp: cut.csv: cannot write: File too large\n");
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
    const auto workers_started = [](pid_t pid) {
        for (int i = 0; i < 2000 && children_of(pid).size() < 3; ++i) {
            pause_ms(10);
        }
        return children_of(pid);
    };

    const pid_t one = start("1", "one.csv");
    feed();
    ASSERT_EQ(ended(one), 1);

    const pid_t late = start("3", "late.csv");
    ASSERT_EQ(workers_started(late).size(), 3u);
    pause_ms(300); // the other workers' runs done meanwhile
    feed();
    ASSERT_EQ(ended(late), 1);
    EXPECT_EQ(slurp(dir_ / "late.csv"), slurp(dir_ / "one.csv"));

    const pid_t killed = start("3", "killed.csv");
    const std::vector<pid_t> workers = workers_started(killed);
    ASSERT_EQ(workers.size(), 3u);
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

} // namespace
