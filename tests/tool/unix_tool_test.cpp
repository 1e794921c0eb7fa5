// zorbel-otp as a Unix tool among others: lists from find -print0 and by hand, folder
// walks over links, FIFOs and sockets, "-" as standard output, writes that fail (a
// full device, a closed pipe, a file size limit part way through a row), JSON files
// that are not quite JSON, and the run's own temporary device root, removed at the
// end even when a signal ends the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace tool_runner;

const std::string LIMITS = std::string(ZORBEL_SAMPLE_SOURCE_DIR) + "/limits.json";

// What a child process is given besides its arguments, set up between fork and exec.
struct child_setup {
    std::string stdin_file = "/dev/null";
    int stdout_fd = -1; // else dir/.stdout
    std::string tmpdir; // TMPDIR; empty: as the test has it
    rlim_t file_size_max = RLIM_INFINITY;
};

// Runs the tool in dir as tool_runner does, with the setup's standard output, TMPDIR
// and file size limit (SIGXFSZ ignored, so a write past it fails with EFBIG).
tool_run run_set_up(const fs::path &dir, const std::vector<std::string> &args, const child_setup &c)
{
    return run_in(dir, TOOL, args, c.stdin_file, [&c] {
        if (c.stdout_fd >= 0) {
            dup2(c.stdout_fd, 1);
        }
        if (!c.tmpdir.empty()) {
            setenv("TMPDIR", c.tmpdir.c_str(), 1);
        }
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{c.file_size_max, c.file_size_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
}

std::vector<std::string> entries_in(const fs::path &dir)
{
    std::vector<std::string> names;
    for (const fs::directory_entry &e : fs::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    return names;
}

// A socket's file at path, which stays after the socket is closed.
bool make_socket_file(const fs::path &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof address.sun_path) {
        return false;
    }
    text.copy(address.sun_path, text.size());
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound =
        bind(sock, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    close(sock);
    return bound;
}

using UnixTool = tool_folder_test;

// find -print0 read as a newline list is one line holding NULs: an error row that says
// what to do; with -0 each path is its own input, a name holding a newline included.
TEST_F(UnixTool, NulSeparatedListsAndTheirMistakes)
{
    fs::create_directory(dir_ / "lot");
    for (const char *name : {"a.bin", "b\nc.bin", "d.bin"}) {
        fs::copy_file(sample("valid"), dir_ / "lot" / name);
    }
    std::ofstream(dir_ / "list0", std::ios::binary)
        << std::string("lot/a.bin\0lot/b\nc.bin\0\0lot/d.bin\0", 32);

    const tool_run newline = tool({"inspect", "--csv", "lot.csv", "-"}, (dir_ / "list0").string());
    EXPECT_EQ(newline.status, 2);
    EXPECT_EQ(newline.err, "zorbel-otp: -: line 1: holds a NUL byte (a list of NUL-separated "
                           "paths needs -0)\n"
                           "zorbel-otp: -: line 2: holds a NUL byte (a list of NUL-separated "
                           "paths needs -0)\n"
                           "zorbel-otp: no dumps judged\n");
    EXPECT_EQ(newline.out.substr(0, newline.out.find('\n')),
              "Lot: 2 dumps, 0 good, 0 failed, 2 input errors");

    const tool_run nul = tool({"check", "--limits", LIMITS, "-0", "-"}, (dir_ / "list0").string());
    EXPECT_EQ(nul.status, 0) << nul.err;
    EXPECT_EQ(nul.out, "lot/a.bin: pass\n"
                       "\"lot/b\\nc.bin\": pass\n"
                       "lot/d.bin: pass\n"
                       "Lot: 3 dumps, 3 good, 0 failed, 0 input errors\n"
                       "Published: ok 3\n"
                       "Limits: pass 3\n"
                       "Failing blocks: none\n"
                       "Failing rules: none\n"
                       "Module ids: 0x11 3\n"
                       "Lens ids: 0x22 3\n");

    // The page names it as the lines do.
    ASSERT_EQ(tool({"inspect", "--html", "page.html", "lot/b\nc.bin"}).status, 0);
    EXPECT_NE(slurp(dir_ / "page.html").find("<h2>&quot;lot/b\\nc.bin&quot;</h2>"),
              std::string::npos);

    // One dump, one input error: the counts in the singular.
    std::ofstream(dir_ / "list") << "lot/a.bin\nmissing.bin\n" << std::string(5000, 'x') << "\n";
    const tool_run mixed = tool({"inspect", "--csv", "lot.csv", "-"}, (dir_ / "list").string());
    EXPECT_EQ(mixed.status, 2);
    EXPECT_EQ(mixed.err, "zorbel-otp: missing.bin: no such file\n"
                         "zorbel-otp: -: line 3: longer than 4095 bytes, the longest path\n");
    EXPECT_EQ(mixed.out.substr(0, mixed.out.find('\n')),
              "Lot: 3 dumps, 1 good, 0 failed, 2 input errors");
    EXPECT_EQ(lines_of(slurp(dir_ / "lot.csv"), "\r\n").size(), 4u);
}

// A list without end stops the command at its bound before any dump runs.
TEST_F(UnixTool, ListWithoutEndStopsAtItsBound)
{
    for (const bool nul : {false, true}) {
        SCOPED_TRACE(nul ? "-0" : "newline");
        std::vector<std::string> args = {"check", "--limits", LIMITS, "--device-root", "root"};
        if (nul) {
            args.emplace_back("-0");
        }
        args.emplace_back("-");
        const tool_run r = tool(args, "/dev/zero");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "zorbel-otp: -: the list on standard input goes on past 67108864 "
                         "bytes (a list holds at most 1000000 paths in 67108864 bytes)\n");
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(dir_ / "root"));
    }
}

// Every entry of a walk that is no file to read is a row of its own with its reason;
// --glob keeps the names asked for; the rows always number the inputs.
TEST_F(UnixTool, WalkAccountsForEveryEntry)
{
    const fs::path lot = dir_ / "lot";
    fs::create_directories(lot / "sub");
    fs::copy_file(sample("valid"), lot / "a.bin");
    fs::copy_file(sample("valid"), lot / "sub" / "b.bin");
    std::ofstream(lot / "a.json") << "{}";
    fs::create_symlink("nothing", lot / "dangling.bin");
    fs::create_symlink("loop.bin", lot / "loop.bin");
    fs::create_symlink("a.bin", lot / "link.bin");
    ASSERT_EQ(mkfifo((lot / "fifo.bin").c_str(), 0600), 0);
    ASSERT_TRUE(make_socket_file(lot / "socket.bin"));

    const tool_run r =
        tool({"inspect", "--glob", "*.bin", "--csv", "lot.csv", "--jsonl", "lot.jsonl", "lot"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zorbel-otp: lot/dangling.bin: a link to nothing\n"
                     "zorbel-otp: lot/fifo.bin: a FIFO, not a regular file\n"
                     "zorbel-otp: lot/loop.bin: a link that loops\n"
                     "zorbel-otp: lot/socket.bin: a socket, not a regular file\n");
    std::vector<std::string> paths;
    const std::vector<std::string> rows = lines_of(slurp(dir_ / "lot.csv"), "\r\n");
    for (size_t i = 1; i < rows.size(); ++i) {
        paths.push_back(rows[i].substr(0, rows[i].find(',')));
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"lot/a.bin", "lot/dangling.bin", "lot/fifo.bin",
                                               "lot/link.bin", "lot/loop.bin", "lot/socket.bin",
                                               "lot/sub/b.bin"}));
    EXPECT_EQ(lines_of(slurp(dir_ / "lot.jsonl"), "\n").size(), 7u);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "Lot: 7 dumps, 3 good, 0 failed, 4 input errors");

    // Without --glob the description is a dump too; a walk that finds nothing says so.
    EXPECT_EQ(lines_of(tool({"inspect", "--csv", "-", "lot"}).out, "\r\n").size(), 9u);
    fs::create_directory(dir_ / "empty");
    const tool_run none =
        tool({"inspect", "--glob", "*.bin", "--glob", "*.dump", "lot/sub/..", "empty"});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("zorbel-otp: empty: no dumps in the folder matching *.bin or "
                            "*.dump\n"),
              std::string::npos)
        << none.err;
}

// A walk stays inside the folders named: a link to one of their folders is a row that
// names the real one, which is walked under its own name; a link to a folder that holds
// it is a loop; a link out of them, or to a file of /proc, is a row of its own, never
// followed; a device is no dump.
TEST_F(UnixTool, WalkStaysInsideTheFoldersNamed)
{
    for (const char *rel : {"lot/real/a.bin", "lot/b/b.bin", "other/c.bin", "outside.bin"}) {
        fs::create_directories((dir_ / rel).parent_path());
        fs::copy_file(sample("valid"), dir_ / rel);
    }
    const fs::path lot = dir_ / "lot";
    fs::create_directory_symlink("real", lot / "alias");
    fs::create_directory_symlink(".", lot / "self");
    fs::create_directory_symlink("..", lot / "b" / "up");
    fs::create_directory_symlink("..", lot / "parent");
    fs::create_directory_symlink("/", lot / "root");
    fs::create_directory_symlink("../other", lot / "to-other");
    fs::create_directory_symlink("/proc", lot / "proc");
    fs::create_symlink("/proc/self/status", lot / "status.bin");
    fs::create_symlink("/dev/null", lot / "null.bin");

    const tool_run r = tool({"check", "--limits", LIMITS, "--csv", "lot.csv", "lot", "other"});
    EXPECT_EQ(r.status, 2);
    const std::string top = fs::canonical(dir_).string();
    EXPECT_EQ(r.err, "zorbel-otp: lot/alias: a link to a folder: walked as lot/real\n"
                     "zorbel-otp: lot/b/up: a link that loops: to lot, a folder it lies in\n"
                     "zorbel-otp: lot/null.bin: a character device, not a regular file\n"
                     "zorbel-otp: lot/parent: a link to a folder outside the folders walked: " +
                         top +
                         "\n"
                         "zorbel-otp: lot/proc: a link to a folder outside the folders walked: "
                         "/proc\n"
                         "zorbel-otp: lot/root: a link to a folder outside the folders walked: /\n"
                         "zorbel-otp: lot/self: a link that loops: to lot, a folder it lies in\n"
                         "zorbel-otp: lot/status.bin: a link to a file of /proc, not read\n"
                         "zorbel-otp: lot/to-other: a link to a folder: walked as other\n");
    std::vector<std::string> paths;
    const std::vector<std::string> rows = lines_of(slurp(dir_ / "lot.csv"), "\r\n");
    for (size_t i = 1; i < rows.size(); ++i) {
        paths.push_back(rows[i].substr(0, rows[i].find(',')));
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"lot/alias", "lot/b/b.bin", "lot/b/up",
                                               "lot/null.bin", "lot/parent", "lot/proc",
                                               "lot/real/a.bin", "lot/root", "lot/self",
                                               "lot/status.bin", "lot/to-other", "other/c.bin"}));

    // A link to a folder is a row whatever --glob keeps; a folder of /proc is not walked.
    const tool_run globbed =
        tool({"inspect", "--glob", "*.dump", "--csv", "-", "lot/b", "/proc/self/fd"});
    EXPECT_EQ(globbed.status, 2);
    EXPECT_EQ(globbed.err, "zorbel-otp: lot/b/up: a link to a folder outside the folders "
                           "walked: " +
                               top +
                               "/lot\n"
                               "zorbel-otp: /proc/self/fd: a folder of /proc, not walked\n"
                               "zorbel-otp: no dumps judged\n");
}

// A FIFO or a socket named on the command line or in a list is an error row, opened
// without waiting for a writer: the run goes on, and ends.
TEST_F(UnixTool, FifosAndSocketsNamedAreNotRead)
{
    ASSERT_EQ(mkfifo((dir_ / "fifo.bin").c_str(), 0600), 0);
    ASSERT_TRUE(make_socket_file(dir_ / "socket.bin"));
    fs::copy_file(sample("valid"), dir_ / "a.bin");
    std::ofstream(dir_ / "list0", std::ios::binary) << std::string("fifo.bin\0socket.bin\0", 20);
    const tool_run r =
        run_in(dir_, TOOL, {"inspect", "-0", "--csv", "lot.csv", "fifo.bin", "-", "a.bin"},
               (dir_ / "list0").string(), [] { alarm(60); });
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zorbel-otp: fifo.bin: a FIFO, not a regular file\n"
                     "zorbel-otp: fifo.bin: a FIFO, not a regular file\n"
                     "zorbel-otp: socket.bin: a socket, not a regular file\n");
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "Lot: 4 dumps, 1 good, 0 failed, 3 input errors");
    EXPECT_EQ(lines_of(slurp(dir_ / "lot.csv"), "\r\n").size(), 5u);
}

// Removes a chain of folders one inside the next, from the bottom, however deep: by
// descriptors, as no path reaches the bottom.
void remove_chain(const fs::path &top, const char *name, int depth)
{
    std::vector<int> fds = {open(top.c_str(), O_RDONLY | O_DIRECTORY)};
    for (int i = 0; i < depth && fds.back() >= 0; ++i) {
        fds.push_back(openat(fds.back(), name, O_RDONLY | O_DIRECTORY));
    }
    for (size_t i = fds.size() - 1; i > 0; --i) {
        if (fds[i] >= 0) {
            const int held = fds[i];
            const int entry = openat(held, "dump.bin", O_RDONLY);
            if (entry >= 0) {
                close(entry);
                unlinkat(held, "dump.bin", 0);
            }
            close(held);
        }
        unlinkat(fds[i - 1], name, AT_REMOVEDIR);
    }
    close(fds[0]);
}

// The tool is built with the address sanitizer as this test is; its quarantine keeps
// freed memory in use, which a walk that frees each folder's entries would count.
#if defined(__SANITIZE_ADDRESS__)
#define ZORBEL_SANITIZED_TOOL 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORBEL_SANITIZED_TOOL 1
#endif
#endif
#ifdef ZORBEL_SANITIZED_TOOL
constexpr bool SANITIZED_TOOL = true;
#else
constexpr bool SANITIZED_TOOL = false;
#endif

// The peak memory of the tool's run in dir with a stack of at most stack_bytes, in KB,
// and its exit status; under the address sanitizer with freed memory given back at once.
std::pair<long, int> peak_kb(const fs::path &dir, const std::vector<std::string> &args,
                             rlim_t stack_bytes)
{
    const pid_t pid = start_in(dir, TOOL, args, "out.txt", "err.txt", "/dev/null", [stack_bytes] {
        const rlimit stack{stack_bytes, stack_bytes};
        setrlimit(RLIMIT_STACK, &stack);
        if (SANITIZED_TOOL) {
            setenv("ASAN_OPTIONS", "quarantine_size_mb=0", 1);
        }
        alarm(60);
    });
    int wstatus = 0;
    rusage usage{};
    EXPECT_EQ(wait4(pid, &wstatus, 0, &usage), pid);
    return {usage.ru_maxrss, WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -WTERMSIG(wstatus)};
}

// A chain of 10,000 folders, one inside the next: the walk takes it in a small stack and
// in the memory of a walk of one folder, goes down as deep as a path can be, and says
// where it stopped.
TEST_F(UnixTool, DeepFoldersWalkedFlat)
{
    constexpr int DEPTH = 10000;
    constexpr rlim_t STACK_BYTES = 1024 * 1024;
    // A run of one dump, and the same with a chain beside it, may differ by this much.
    constexpr long CHAIN_KB_MAX = 16 * 1024;
    fs::create_directories(dir_ / "deep");
    fs::copy_file(sample("valid"), dir_ / "deep" / "top.bin");
    // Removed before the test's folder is, which a path could not do, whatever fails.
    const struct chain_removal {
        fs::path top;
        ~chain_removal() { remove_chain(top, "d", DEPTH); }
    } removal{dir_ / "deep"};
    {
        std::vector<int> fds = {open((dir_ / "deep").c_str(), O_RDONLY | O_DIRECTORY)};
        for (int i = 0; i < DEPTH; ++i) {
            ASSERT_EQ(mkdirat(fds.back(), "d", 0755), 0) << i;
            fds.push_back(openat(fds.back(), "d", O_RDONLY | O_DIRECTORY));
            ASSERT_GE(fds.back(), 0) << i;
            if (i == 2) {
                fs::copy_file(sample("valid"), dir_ / "deep/d/d/d/dump.bin");
            }
            close(fds[fds.size() - 2]);
        }
        const int bottom = openat(fds.back(), "dump.bin", O_WRONLY | O_CREAT, 0644);
        const std::string dump = slurp(sample("valid"));
        EXPECT_EQ(write(bottom, dump.data(), dump.size()), static_cast<ssize_t>(dump.size()));
        close(bottom);
        close(fds.back());
    }
    const auto [one_kb, one_status] =
        peak_kb(dir_, {"inspect", "--csv", "one.csv", "deep/top.bin"}, STACK_BYTES);
    EXPECT_EQ(one_status, 0);
    const auto [deep_kb, deep_status] =
        peak_kb(dir_, {"inspect", "--csv", "deep.csv", "deep"}, STACK_BYTES);
    EXPECT_EQ(deep_status, 2);
    EXPECT_LT(deep_kb, one_kb + CHAIN_KB_MAX) << one_kb;

    // The first folder too deep for a path, 2047 "/d" below deep (4 + 2 * 2046 = 4096).
    std::string too_deep = "deep";
    for (int i = 0; i < 2046; ++i) {
        too_deep += "/d";
    }
    // Compared whole, and shown only in part: the path is 4096 bytes long.
    const std::string err = slurp(dir_ / "err.txt");
    EXPECT_TRUE(err == "zorbel-otp: " + too_deep +
                           ": a folder whose path is longer than 4095 bytes, the longest path\n")
        << err.substr(err.size() - std::min<size_t>(err.size(), 200));
    const std::vector<std::string> rows = lines_of(slurp(dir_ / "deep.csv"), "\r\n");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_TRUE(rows[1].substr(0, rows[1].find(',')) == too_deep);
    EXPECT_EQ(rows[2].substr(0, rows[2].find(',')), "deep/d/d/d/dump.bin");
    EXPECT_EQ(rows[3].substr(0, rows[3].find(',')), "deep/top.bin");
}

// A name shows in a line as its bytes are, one field however odd: a character that
// shows as nothing or turns the line around is escaped, as is a backslash, so that no
// two names show alike, in check's lines and in messages on stderr.
TEST_F(UnixTool, NamesInLinesShowEveryCharacter)
{
    struct name_case {
        const char *name;
        std::string file;
        std::string shown;
    };
    const std::vector<name_case> cases = {
        // NOLINTNEXTLINE(misc-misleading-bidirectional): a control left open is the case
        {"RightToLeftOverride", "a\xe2\x80\xaetxt.exe", R"("lot/a\u202etxt.exe")"},
        // NOLINTNEXTLINE(misc-misleading-bidirectional): a control left open is the case
        {"LeftToRightIsolate", "i\xe2\x81\xa6.bin", R"("lot/i\u2066.bin")"},
        {"ZeroWidthSpace", "z\xe2\x80\x8b.bin", R"("lot/z\u200b.bin")"},
        {"LineSeparator", "l\xe2\x80\xa8.bin", R"("lot/l\u2028.bin")"},
        {"ByteOrderMark", "b\xef\xbb\xbf.bin", R"("lot/b\ufeff.bin")"},
        {"C1NextLine", "n\xc2\x85.bin", R"("lot/n\u0085.bin")"},
        {"NotUtf8", "m\xff.bin", R"("lot/m\xff.bin")"},
        {"BackslashNotAnEscape", "m\\xff.bin", R"("lot/m\\xff.bin")"},
        {"QuotesAlone", "\"q\".bin", R"(lot/"q".bin)"},
        {"Utf8AsItIs", "caf\xc3\xa9.bin", "lot/caf\xc3\xa9.bin"},
    };
    for (const name_case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_ / "lot");
        fs::create_directory(dir_ / "lot");
        fs::copy_file(sample("valid"), dir_ / "lot" / c.file);
        const tool_run r = tool({"check", "--limits", LIMITS, "lot"});
        EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), c.shown + ": pass\n");
        // The same name with ".gone" after it, in quotes where the name is quoted.
        const bool quoted = c.shown.back() == '"';
        const std::string gone =
            quoted ? c.shown.substr(0, c.shown.size() - 1) + ".gone\"" : c.shown + ".gone";
        const tool_run missing = tool({"inspect", "lot/" + c.file + ".gone"});
        EXPECT_EQ(missing.err, "zorbel-otp: " + gone + ": no such file\n");
    }
}

// "-" is standard output for every output option, and only one output may take it.
TEST_F(UnixTool, DashIsStandardOutput)
{
    const tool_run dump =
        tool({"build", std::string(ZORBEL_SAMPLE_SOURCE_DIR) + "/valid.json", "-o", "-"});
    EXPECT_EQ(dump.status, 0) << dump.err;
    EXPECT_EQ(dump.out, slurp(sample("valid")));
    const tool_run description = tool({"describe", sample("valid"), "-o", "-"});
    EXPECT_EQ(description.out, tool({"describe", sample("valid")}).out);
    EXPECT_EQ(json::parse(description.out)["auto_focus"]["macro"], 620);

    const std::vector<std::vector<std::string>> outputs = {
        {"--csv", "-"}, {"--jsonl", "-"}, {"--html", "-"}, {"--export", "-"}};
    const std::vector<std::string> starts = {"path,size,", "{\"auto_focus\":", "<!DOCTYPE html>",
                                             std::string(2048, '\x5a')};
    for (size_t i = 0; i < outputs.size(); ++i) {
        SCOPED_TRACE(outputs[i][0]);
        std::vector<std::string> args = {"inspect"};
        args.insert(args.end(), outputs[i].begin(), outputs[i].end());
        args.push_back(sample("valid"));
        const tool_run r = tool(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.substr(0, starts[i].size()), starts[i]);
        EXPECT_EQ(r.out.find("Lot: "), std::string::npos);
    }
    EXPECT_EQ(tool({"inspect", "--export", "-", sample("valid")}).out.size(), 2048u);
    EXPECT_FALSE(fs::exists(dir_ / "-"));

    const tool_run both = tool({"inspect", "--json", "--csv", "-", sample("valid")});
    EXPECT_EQ(both.status, 2);
    EXPECT_EQ(both.err, "zorbel-otp: --json and --csv both name standard output (-); one output "
                        "can go there\n");
}

// A standard output that takes nothing: a full device and a pipe nobody reads. Each
// command says so, naming standard output and the system's reason, with status 2.
TEST_F(UnixTool, FailedWritesToStandardOutput)
{
    std::ofstream(dir_ / "capture.txt") << tool({"inspect", "--log", sample("valid")}).out;
    const std::vector<std::vector<std::string>> commands = {
        {"describe", sample("valid")},
        {"build", std::string(ZORBEL_SAMPLE_SOURCE_DIR) + "/valid.json", "-o", "-"},
        {"inspect", sample("valid")},
        {"inspect", "--json", sample("valid")},
        {"check", "--limits", LIMITS, sample("valid"), sample("erased")},
        {"diff", sample("valid"), sample("erased")},
        {"verify-log", sample("valid"), "capture.txt"},
        {"inspect", "--help"},
    };
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    close(pipe_ends[0]); // nobody reads
    for (const std::vector<std::string> &args : commands) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        child_setup full;
        full.stdout_fd = ::open("/dev/full", O_WRONLY);
        const tool_run to_full = run_set_up(dir_, args, full);
        close(full.stdout_fd);
        EXPECT_EQ(to_full.status, 2);
        EXPECT_EQ(to_full.err, "zorbel-otp: standard output: cannot write: No space left on "
                               "device\n");
        child_setup closed;
        closed.stdout_fd = pipe_ends[1];
        const tool_run to_closed = run_set_up(dir_, args, closed);
        EXPECT_EQ(to_closed.status, 2);
        EXPECT_EQ(to_closed.err, "zorbel-otp: standard output: cannot write: Broken pipe\n");
    }
    close(pipe_ends[1]);
}

// A lot's rows on standard output, a file the shell opened, when the disk fills: the
// first failure stops the lot and is said with the reason, the file is cut back to its
// last whole row, and the runs made still leave the device's properties. In append mode
// what the file held is never cut, whatever the tool leaves after it. (A file the tool
// opens itself is put in place only when the run ends well: Outputs.*.)
TEST_F(UnixTool, StandardOutputEndsOnAWholeRow)
{
    std::vector<std::string> args = {"inspect", "--device-root", "root", "--csv", "-"};
    for (int i = 0; i < 200; ++i) {
        args.push_back(sample(i % 2 == 0 ? "valid" : "erased"));
    }
    child_setup small;
    small.file_size_max = 70000; // the lot's 74,454 bytes: the write that reaches it is cut
    for (const bool append : {false, true}) {
        SCOPED_TRACE(append ? "append" : "truncate");
        const fs::path file = dir_ / "stdout.csv";
        std::ofstream(file) << "kept\n";
        child_setup shell = small;
        shell.stdout_fd = ::open(file.c_str(), O_WRONLY | (append ? O_APPEND : O_TRUNC), 0644);
        const tool_run piped = run_set_up(dir_, args, shell);
        close(shell.stdout_fd);
        EXPECT_EQ(piped.status, 2);
        EXPECT_EQ(piped.err, "zorbel-otp: standard output: cannot write: File too large\n");
        const std::string written = slurp(file);
        EXPECT_EQ(written.starts_with("kept\n"), append);
        EXPECT_EQ(written.ends_with("\r\n"), !append);
        EXPECT_GT(written.size(), 60000u);
        for (const std::string &row :
             append ? std::vector<std::string>{} : lines_of(written, "\r\n")) {
            EXPECT_EQ(std::count(row.begin(), row.end(), ','), 78) << row;
        }
    }
    EXPECT_TRUE(fs::exists(dir_ / "root/data/property" / STATUS));

    const tool_run full =
        tool({"check", "--limits", LIMITS, "--jsonl", "/dev/full", sample("valid")});
    EXPECT_EQ(full.status, 2);
    EXPECT_EQ(full.err, "zorbel-otp: /dev/full: cannot write: No space left on device\n");
}

// Two failures at the end of a lot, the CSV's on a full device and then the property's
// (a folder stands at its place): both are said, in the order they came.
TEST_F(UnixTool, EveryFailureSaidInItsOrder)
{
    fs::create_directories(dir_ / "root/data/property" / STATUS / "x");
    const tool_run r =
        tool({"inspect", "--device-root", "root", "--csv", "/dev/full", sample("valid")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zorbel-otp: root/data/property/" + STATUS +
                         ": a folder, not a regular file: taken as not set; replaced when the "
                         "property is written\n"
                         "zorbel-otp: /dev/full: cannot write: No space left on device\n"
                         "zorbel-otp: root/data/property/" +
                         STATUS + ": cannot write the property: Is a directory\n");
    EXPECT_EQ(r.out, "");
}

// Text that nlohmann would take, or take badly: each is refused naming the file and
// the key, quoting at most 80 characters.
TEST_F(UnixTool, JsonFilesReadStrictly)
{
    struct strict_case {
        const char *name;
        std::string text;
        std::string build_error;  // as a description
        std::string limits_error; // as a limits file
    };
    const std::string long_key(200, 'k');
    const std::vector<strict_case> cases = {
        {"NumberAboveEveryDouble", R"({"auto_focus": {"infinity": 1e400, "macro": 3}})",
         "f.json: auto_focus.infinity: a number out of range: 1e400",
         "f.json: auto_focus.infinity: a number out of range: 1e400"},
        {"NumberInAList", R"({"module_info": {"lens_ids": [34, -1e999]}})",
         "f.json: module_info.lens_ids[1]: a number out of range: -1e999",
         "f.json: module_info.lens_ids[1]: a number out of range: -1e999"},
        {"KeyTwice", R"({"auto_focus": {"infinity": 1, "macro": 3, "infinity": 2}})",
         "f.json: auto_focus.infinity: given twice", "f.json: auto_focus.infinity: given twice"},
        {"SectionTwice", R"({"auto_focus": {}, "auto_focus": {}})",
         "f.json: auto_focus: given twice", "f.json: auto_focus: given twice"},
        {"GarbageAfterANul", std::string("{}\0garbage", 10),
         "f.json: text after the JSON value, at byte 2: \\x00garbage",
         "f.json: text after the JSON value, at byte 2: \\x00garbage"},
        {"LongUnknownKey", "{\"" + long_key + "\": 1}",
         "f.json: " + long_key.substr(0, 80) + "...: unknown key",
         "f.json: " + long_key.substr(0, 80) + "...: unknown key"},
        {"LongUnendedString", "{\"size\": \"" + std::string(300, 's'),
         "f.json: not JSON: [json.exception.parse_error.101] parse error at line 1, column 311: "
         "syntax error while parsing value - invalid string: missing closing quote; last read: "
         "'\"" +
             std::string(79, 's') + "...'",
         ""},
    };
    for (const strict_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(dir_ / "f.json", std::ios::binary) << c.text;
        const tool_run built = tool({"build", "f.json", "-o", "out.bin"});
        EXPECT_EQ(built.status, 2);
        EXPECT_EQ(built.err, "zorbel-otp: " + c.build_error + "\n");
        EXPECT_FALSE(fs::exists(dir_ / "out.bin"));
        if (!c.limits_error.empty()) {
            const tool_run checked = tool({"check", "--limits", "f.json", sample("valid")});
            EXPECT_EQ(checked.status, 2);
            EXPECT_EQ(checked.err, "zorbel-otp: " + c.limits_error + "\n");
        }
    }
}

// A name is one field of its line however long it is: the report's lines once cut it at
// their 512-byte buffer.
TEST_F(UnixTool, LongNameWholeInTheReport)
{
    std::string rel;
    for (int i = 0; i < 6; ++i) {
        rel += (rel.empty() ? "" : "/") + std::string(120, static_cast<char>('a' + i));
    }
    fs::create_directories(dir_ / rel);
    const std::string dump = rel + "/module.bin";
    fs::copy_file(sample("valid"), dir_ / dump);
    const tool_run r = tool({"inspect", "--device-root", rel, dump});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("Dump " + dump + ": 4954 bytes, 4954 read\n")) << r.out;
    EXPECT_NE(r.out.find("\nExport: " + rel +
                         "/data/misc/camera/arcsoft_otp.bin, 2048 bytes, "
                         "written by this run\n"),
              std::string::npos);
}

// Counts of one are in the singular: the report's bytes and steps, the lot's dumps.
TEST_F(UnixTool, CountsOfOneInTheSingular)
{
    std::ofstream(dir_ / "one.bin", std::ios::binary) << '\x01';
    const tool_run r = tool({"inspect", "one.bin"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.starts_with("Dump one.bin: 1 byte, 1 read\n"
                                  "  read slave 0xa0 from 0: 1 of 4954 bytes\n"
                                  "  power-up 1 step, power-down 1 step\n"))
        << r.out;
    const tool_run lot = tool({"inspect", "--csv", "lot.csv", "one.bin"});
    EXPECT_EQ(lot.out.substr(0, lot.out.find('\n')),
              "Lot: 1 dump, 0 good, 1 failed, 0 input errors");
    std::ofstream(dir_ / "longer.bin", std::ios::binary) << slurp(sample("valid")) << '\x01';
    EXPECT_EQ(tool({"describe", "longer.bin"}).err,
              "zorbel-otp: longer.bin: 1 byte past 4954 left out of the description\n");
}

// describe of a file longer than the EEPROM: the first 4954 bytes, a line saying what
// was left out, status 1; --strict refuses it.
TEST_F(UnixTool, DescribeSaysWhatItLeftOut)
{
    std::ofstream(dir_ / "long.bin", std::ios::binary)
        << slurp(sample("valid")) << std::string(46, '\x01');
    const tool_run r = tool({"describe", "long.bin", "-o", "long.json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zorbel-otp: long.bin: 46 bytes past 4954 left out of the description\n");
    EXPECT_EQ(slurp(dir_ / "long.json"), tool({"describe", sample("valid")}).out);

    const tool_run device = tool({"describe", "/dev/zero"});
    EXPECT_EQ(device.status, 1);
    EXPECT_EQ(device.err, "zorbel-otp: /dev/zero: bytes past 4954 left out of the description "
                          "(how many is not known)\n");

    const tool_run strict = tool({"describe", "--strict", "long.bin", "-o", "strict.json"});
    EXPECT_EQ(strict.status, 2);
    EXPECT_EQ(strict.err, "zorbel-otp: long.bin: longer than the EEPROM's 4954 bytes, not "
                          "described (--strict)\n");
    EXPECT_FALSE(fs::exists(dir_ / "strict.json"));
    EXPECT_EQ(tool({"describe", "--strict", sample("valid")}).status, 0);
}

// Without --device-root a run keeps nothing: its root is a temporary folder under
// TMPDIR, gone when it ends, also after an input error and when SIGTERM ends it.
TEST_F(UnixTool, TemporaryDeviceRootLeavesNothing)
{
    const fs::path tmp = dir_ / "tmp";
    fs::create_directories(tmp);
    fs::create_directories(dir_ / "work");
    child_setup setup;
    setup.tmpdir = tmp.string();
    const tool_run first = run_set_up(dir_ / "work", {"inspect", sample("corrupt_wb")}, setup);
    EXPECT_EQ(first.status, 1);
    const tool_run second = run_set_up(
        dir_ / "work", {"inspect", "--json", "--export", "blob.bin", sample("valid")}, setup);
    EXPECT_EQ(second.status, 0) << second.err;
    const json doc = json::parse(second.out);
    EXPECT_EQ(doc["device_root_temporary"], true);
    EXPECT_TRUE(
        doc["device_root"].get<std::string>().starts_with(tmp.string() + "/zorbel-device-"));
    // The earlier run's value is not this one's.
    EXPECT_EQ(doc["dumps"][0]["status"][STATUS_VALUE], nullptr);
    EXPECT_EQ(slurp(dir_ / "work/blob.bin"), std::string(2048, '\x5a'));
    EXPECT_EQ(entries_in(dir_ / "work"), std::vector<std::string>{"blob.bin"});
    EXPECT_EQ(entries_in(tmp), std::vector<std::string>{});

    const tool_run report = run_set_up(dir_ / "work", {"inspect", sample("erased")}, setup);
    EXPECT_NE(report.out.find("\nExport: none at data/misc/camera/arcsoft_otp.bin in the "
                              "temporary device root\n"),
              std::string::npos)
        << report.out;
    const tool_run no_export = run_set_up(
        dir_ / "work",
        {"check", "--limits", LIMITS, "--export", "none.bin", sample("erased"), "missing.bin"},
        setup);
    EXPECT_EQ(no_export.status, 2);
    EXPECT_EQ(no_export.err, "zorbel-otp: missing.bin: no such file\n"
                             "zorbel-otp: none.bin: no export copied: the device holds no "
                             "export after the run\n");
    EXPECT_EQ(entries_in(tmp), std::vector<std::string>{});

    // A dump from a terminal nobody types into: the run waits in its read, with its root
    // made, until SIGTERM ends it.
    const held_terminal terminal;
    const pid_t pid =
        start_in(dir_ / "work", TOOL, {"inspect", terminal.path()}, "/dev/null",
                 dir_ / "waiting.err", "/dev/null", [&tmp] { setenv("TMPDIR", tmp.c_str(), 1); });
    bool root_made = false;
    for (int i = 0; i < 10000 && !root_made; ++i) {
        for (const std::string &name : entries_in(tmp)) {
            root_made = root_made || name.starts_with("zorbel-device-");
        }
        const timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
    EXPECT_TRUE(root_made);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGTERM) << wstatus;
    EXPECT_EQ(entries_in(tmp), std::vector<std::string>{});
}

// Without TMPDIR (or with it empty) the root is made in the memory file system when
// the system has one, else in /tmp; either way it is gone when the run ends.
TEST_F(UnixTool, TemporaryDeviceRootWithoutTmpdir)
{
    struct stat shm {};
    const bool memory =
        stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) && access("/dev/shm", W_OK | X_OK) == 0;
    const std::string folder = memory ? "/dev/shm" : "/tmp";
    for (const char *tmpdir : {static_cast<const char *>(nullptr), ""}) {
        SCOPED_TRACE(tmpdir == nullptr ? "TMPDIR unset" : "TMPDIR empty");
        const tool_run r =
            run_in(dir_, TOOL, {"inspect", "--json", sample("valid")}, "/dev/null", [tmpdir] {
                if (tmpdir == nullptr) {
                    unsetenv("TMPDIR");
                } else {
                    setenv("TMPDIR", tmpdir, 1);
                }
            });
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string root = json::parse(r.out)["device_root"].get<std::string>();
        EXPECT_TRUE(root.starts_with(folder + "/zorbel-device-")) << root;
        EXPECT_FALSE(fs::exists(root)) << root;
    }
}

} // namespace
