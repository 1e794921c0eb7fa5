// The files a run writes: never one of the files it reads or another of its outputs,
// whatever name leads there; written beside their places and put there only when the
// run ends well, so that a failed run leaves the files it found as they were; and never
// taken as inputs by the walk of a folder they lie in.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using namespace tool_runner;

const std::string LIMITS = std::string(ZORBEL_SAMPLE_SOURCE_DIR) + "/limits.json";

std::vector<std::string> names_in(const fs::path &dir)
{
    std::vector<std::string> names;
    for (const fs::directory_entry &e : fs::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A run whose every file is held to limit bytes (a write past it fails with EFBIG).
tool_run run_held_to(const fs::path &dir, const std::vector<std::string> &args, rlim_t limit)
{
    return run_in(dir, TOOL, args, "/dev/null", [limit] {
        (void)std::signal(SIGXFSZ, SIG_IGN);
        const rlimit files{limit, limit};
        (void)setrlimit(RLIMIT_FSIZE, &files);
    });
}

using Outputs = tool_folder_test;

// An output that is a dump, the limits file or another output of the same run, by its
// own name, another spelling, a hard link or a symbolic link: refused before anything
// is opened, every file left as it was and none made.
TEST_F(Outputs, NeverWriteOverTheRunsFiles)
{
    struct overlap_case {
        const char *name;
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<overlap_case> cases = {
        {"CsvOverItsDump",
         {"inspect", "--csv", "v.bin", "v.bin"},
         "zorbel-otp: --csv v.bin would write over the input v.bin\n"},
        {"PageOverTheLimits",
         {"check", "--limits", "L.json", "--html", "L.json", "v.bin"},
         "zorbel-otp: --html L.json would write over the limits file L.json\n"},
        {"JsonLinesOverTheLimitsThroughALink",
         {"check", "--limits", "L.json", "--jsonl", "l.json", "v.bin"},
         "zorbel-otp: --jsonl l.json would write over the limits file L.json (the same file)\n"},
        {"TwoOutputsOneFileNotThereYet",
         {"inspect", "--csv", "out.csv", "--jsonl", "./out.csv", "v.bin"},
         "zorbel-otp: --csv out.csv and --jsonl ./out.csv are the same file: each output needs "
         "its own\n"},
        {"HardLinkOfTheDump",
         {"inspect", "--csv", "h.bin", "v.bin"},
         "zorbel-otp: --csv h.bin would write over the input v.bin (the same file)\n"},
        {"SymbolicLinkOfTheDump",
         {"inspect", "--jsonl", "s.bin", "v.bin"},
         "zorbel-otp: --jsonl s.bin would write over the input v.bin (the same file)\n"},
        {"ExportCopyOverTheDumpThroughAFolder",
         {"inspect", "--export", "sub/../v.bin", "v.bin"},
         "zorbel-otp: --export sub/../v.bin would write over the input v.bin (the same file)\n"},
        {"CsvOverADumpOfTheList",
         {"inspect", "--csv", "v.bin", "-"},
         "zorbel-otp: --csv v.bin would write over the input v.bin\n"},
    };
    const std::string dump = slurp(sample("valid"));
    const std::string limits = slurp(LIMITS);
    fs::copy_file(sample("valid"), dir_ / "v.bin");
    fs::copy_file(LIMITS, dir_ / "L.json");
    fs::create_hard_link(dir_ / "v.bin", dir_ / "h.bin");
    fs::create_symlink("v.bin", dir_ / "s.bin");
    fs::create_symlink("L.json", dir_ / "l.json");
    fs::create_directory(dir_ / "sub");
    std::ofstream(dir_ / "list") << "v.bin\n";
    const std::vector<std::string> before = names_in(dir_);
    for (const overlap_case &c : cases) {
        SCOPED_TRACE(c.name);
        const tool_run r = run_in(dir_, TOOL, c.args, (dir_ / "list").string());
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(slurp(dir_ / "v.bin"), dump);
        EXPECT_EQ(slurp(dir_ / "L.json"), limits);
        EXPECT_EQ(names_in(dir_), before);
        EXPECT_TRUE(fs::is_symlink(dir_ / "s.bin"));
    }
}

// A run that fails part way, at any of its outputs, leaves every file it would have
// written as it found it, and no temporary file beside it; one that ends well replaces
// them whole, keeping the file's mode, and a link at the place stays a link.
TEST_F(Outputs, PutInPlaceOnlyWhenTheRunEndsWell)
{
    const auto plant = [this] {
        for (const char *name : {"lot.csv", "lot.jsonl", "page.html", "cut.bin"}) {
            std::ofstream(dir_ / name) << "old " << name << "\n";
        }
    };
    std::vector<std::string> lot = {"--limits", LIMITS};
    for (int i = 0; i < 200; ++i) {
        lot.push_back(sample(i % 2 == 0 ? "valid" : "erased"));
    }
    const auto check_with = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "check");
        args.insert(args.end(), lot.begin(), lot.end());
        return args;
    };
    struct failed_case {
        const char *name;
        std::vector<std::string> args;
        rlim_t file_bytes_max;
        std::string err;
    };
    const std::vector<failed_case> cases = {
        {"CsvPastTheSizeLimit", check_with({"--csv", "lot.csv", "--html", "page.html"}), 70000,
         "zorbel-otp: lot.csv: cannot write: File too large\n"},
        {"AnotherOutputOnAFullDevice",
         check_with({"--csv", "/dev/full", "--jsonl", "lot.jsonl", "--html", "page.html"}),
         RLIM_INFINITY, "zorbel-otp: /dev/full: cannot write: No space left on device\n"},
        // The CSV's 227,754 bytes fit, the page's 573,876 do not.
        {"PageAfterTheCsvPastTheSizeLimit", check_with({"--csv", "lot.csv", "--html", "page.html"}),
         300000, "zorbel-otp: page.html: cannot write: File too large\n"},
        {"DumpPastTheSizeLimit",
         {"build", std::string(ZORBEL_SAMPLE_SOURCE_DIR) + "/valid.json", "-o", "cut.bin"},
         1000,
         "zorbel-otp: cut.bin: cannot write: File too large\n"},
    };
    for (const failed_case &c : cases) {
        SCOPED_TRACE(c.name);
        plant();
        const std::vector<std::string> before = names_in(dir_);
        const tool_run r = run_held_to(dir_, c.args, c.file_bytes_max);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        for (const char *name : {"lot.csv", "lot.jsonl", "page.html", "cut.bin"}) {
            EXPECT_EQ(slurp(dir_ / name), std::string("old ") + name + "\n") << name;
        }
        EXPECT_EQ(names_in(dir_), before);
    }

    plant();
    fs::permissions(dir_ / "lot.csv",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("lot.jsonl", dir_ / "link.jsonl");
    const tool_run whole = tool(check_with({"--csv", "lot.csv", "--jsonl", "link.jsonl"}));
    EXPECT_EQ(whole.status, 1) << whole.err;
    EXPECT_TRUE(slurp(dir_ / "lot.csv").starts_with("path,size,"));
    EXPECT_EQ(lines_of(slurp(dir_ / "lot.csv"), "\r\n").size(), 201u);
    EXPECT_EQ(fs::status(dir_ / "lot.csv").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.jsonl"));
    EXPECT_EQ(lines_of(slurp(dir_ / "lot.jsonl")).size(), 200u);
}

// A lot's files written into the lot: the walk of a second run takes neither them, nor
// the temporary file the CSV grows in, nor a link to them, with one job or several.
TEST_F(Outputs, AWalkLeavesOutItsOwnOutputs)
{
    fs::create_directory(dir_ / "lot");
    for (int i = 0; i < 130; ++i) {
        fs::copy_file(sample(i % 2 == 0 ? "valid" : "erased"),
                      dir_ / "lot" / ("d" + std::to_string(1000 + i) + ".bin"));
    }
    // Several jobs, as many as the cores here allow (the tool lowers more, with a note).
    cpu_set_t cores;
    CPU_ZERO(&cores);
    const int here = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
    const std::string several = std::to_string(std::clamp(here, 1, 3));
    for (const std::string &jobs : {std::string("1"), several}) {
        SCOPED_TRACE("--jobs " + jobs);
        const std::vector<std::string> args = {
            "check",     "--jobs",  jobs,          "--limits", LIMITS,          "--csv",
            "lot/r.csv", "--jsonl", "lot/r.jsonl", "--html",   "lot/page.html", "lot"};
        const tool_run first = tool(args);
        EXPECT_EQ(first.status, 1) << first.err;
        const std::string csv = slurp(dir_ / "lot/r.csv");
        EXPECT_EQ(lines_of(csv, "\r\n").size(), 131u);
        fs::create_symlink("r.csv", dir_ / "lot/link.csv");
        const tool_run second = tool(args);
        EXPECT_EQ(second.status, 1) << second.err;
        EXPECT_EQ(second.err, "");
        EXPECT_EQ(second.out, first.out);
        EXPECT_TRUE(second.out.starts_with("Lot: 130 dumps, 65 good, 65 failed, 0 input errors\n"))
            << second.out;
        EXPECT_EQ(slurp(dir_ / "lot/r.csv"), csv);
        fs::remove(dir_ / "lot/link.csv");
    }
}

} // namespace
