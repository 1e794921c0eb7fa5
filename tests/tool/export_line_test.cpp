// The report's export line and its JSON member against the export file the run left:
// whether the library's open succeeded, what its writes put into the file, and whether
// the file there is the one it opened, for a refused open, a FIFO, a disk without room,
// a short write and the normal run; in the text, the JSON and the page.
#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace tool_runner;

const std::string EXPORT = "zorbel-device/data/misc/camera/arcsoft_otp.bin";
// The valid sample's dual-camera blob: 2048 bytes of 0x5a.
constexpr char BLOB_BYTE = '\x5a';
constexpr size_t BLOB_SIZE = 2048;

// Everything read from both pipes until the child closes them.
void drain(int out_fd, int err_fd, std::string &out, std::string &err)
{
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string *into[2] = {&out, &err};
    int open_count = 2;
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) {
            return;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, static_cast<size_t>(n));
                continue;
            }
            ::close(fds[i].fd);
            fds[i].fd = -1;
            --open_count;
        }
    }
}

// Runs the tool in dir with every file it writes held to limit bytes (RLIMIT_FSIZE,
// SIGXFSZ ignored): a write that reaches the limit takes what still fits, and the next
// fails with EFBIG, as on a full disk. Its output goes through pipes, which the limit
// leaves alone.
tool_run run_with_file_limit(const fs::path &dir, const std::vector<std::string> &args,
                             rlim_t limit)
{
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe";
        return {-1, "", ""};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit files = {limit, limit};
        const int in = ::open("/dev/null", O_RDONLY);
        if (chdir(dir.c_str()) != 0 || in < 0 || dup2(in, 0) < 0 || dup2(out[1], 1) < 0 ||
            dup2(err[1], 2) < 0 || setrlimit(RLIMIT_FSIZE, &files) != 0) {
            _exit(127);
        }
        std::signal(SIGXFSZ, SIG_IGN); // kept across exec
        std::vector<char *> argv{const_cast<char *>(TOOL.c_str())};
        for (const std::string &a : args) {
            argv.push_back(const_cast<char *>(a.c_str()));
        }
        argv.push_back(nullptr);
        execv(TOOL.c_str(), argv.data());
        _exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    tool_run r{-1, "", ""};
    drain(out[0], err[0], r.out, r.err);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return r;
}

// The dual-camera step's lines of a run's log, each without its head and line number.
std::vector<std::string> export_step_lines(const json &run)
{
    const std::string head = "<SENSOR><ERROR> s5k3l8_vorn_eeprom_format_arcsoft: ";
    std::vector<std::string> lines;
    for (const json &e : run["log"]) {
        const std::string text = e["text"];
        if (!text.starts_with(head)) {
            continue;
        }
        size_t at = head.size();
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0) {
            ++at;
        }
        lines.push_back(text.substr(at + 2)); // after the number's ": "
    }
    return lines;
}

std::string line_starting(const std::string &text, const std::string &start)
{
    const size_t at = text.find("\n" + start);
    if (at == std::string::npos) {
        return "";
    }
    return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

constexpr rlim_t NO_LIMIT = RLIM_INFINITY;

// A file outside the device root that a hard link at the export's place names.
constexpr size_t VICTIM_SIZE = 5000;
constexpr unsigned VICTIM_MODE = 0600;

// What a case puts at the export's place before its run.
struct places {
    fs::path export_file;
    fs::path victim; // beside the device root
};

class ExportLine : public Tool {
  protected:
    // A fresh device root and victim, after an earlier run on it if asked for.
    places fresh_root(bool earlier_run)
    {
        fs::remove_all(device(""));
        fs::create_directories(device("data/misc/camera"));
        fs::create_directories(device("data/property"));
        std::ofstream(victim(), std::ios::binary) << victim_bytes();
        fs::permissions(victim(), static_cast<fs::perms>(VICTIM_MODE));
        if (earlier_run) {
            EXPECT_EQ(tool(with_root({"inspect", sample("valid")})).status, 0);
        }
        return {export_file(), victim()};
    }
    fs::path victim() const { return dir_ / "victim"; }
    static std::string victim_bytes() { return std::string(VICTIM_SIZE, '\x33'); }
};

struct export_case {
    const char *name;
    bool earlier_run; // one of the valid sample on the same root
    void (*plant)(const places &p);
    const char *dump;
    rlim_t file_limit;
    std::string line;
    json exported; // the JSON export object but its path
    std::vector<std::string> step_lines;
    std::optional<std::string> file; // the export's bytes afterwards; nullopt: no regular file
};

const std::vector<export_case> &export_cases()
{
    static const std::vector<export_case> cases = {
        {"Written",
         false,
         [](const places &) {},
         "valid",
         NO_LIMIT,
         "Export: " + EXPORT + ", 2048 bytes, written by this run",
         {{"exists", true},
          {"written_by_this_run", true},
          {"size", 2048},
          {"opened", true},
          {"open_error", nullptr},
          {"bytes_written", 2048},
          {"same_file", true}},
         {"arcsoft Enter\n", "written number of bytes 2048\n\n"},
         std::string(BLOB_SIZE, BLOB_BYTE)},
        // The emulated host refuses to open a file with other names, so the library logs
        // its failed open; the file under its other name keeps its bytes.
        {"OpenRefusedAtAHardLink",
         false,
         [](const places &p) { fs::create_hard_link(p.victim, p.export_file); },
         "valid",
         NO_LIMIT,
         "Export: " + EXPORT +
             ", 5000 bytes, not written by this run; this run's open failed: a file with other "
             "names (a hard link), never written",
         {{"exists", true},
          {"written_by_this_run", false},
          {"size", 5000},
          {"opened", false},
          {"open_error", "a file with other names (a hard link), never written"},
          {"bytes_written", nullptr},
          {"same_file", nullptr}},
         {"arcsoft Enter\n", "fail to open file\n"},
         std::string(VICTIM_SIZE, '\x33')},
        // The open succeeds; the library finds no regular file and writes nothing.
        {"FifoInItsPlace",
         false,
         [](const places &p) { ASSERT_EQ(mkfifo(p.export_file.c_str(), 0644), 0); },
         "valid",
         NO_LIMIT,
         "Export: " + EXPORT + ", a FIFO, not a regular file, opened by this run, nothing written",
         {{"exists", false},
          {"written_by_this_run", false},
          {"size", nullptr},
          {"opened", true},
          {"open_error", nullptr},
          {"bytes_written", 0},
          {"same_file", true}},
         {"arcsoft Enter\n", "fail to open file\n"},
         std::nullopt},
        // No room at all: the open makes the file, the first write fails.
        // The earlier run left "ok" in the status file, which is then not written again.
        {"NoRoomForAByte",
         true,
         [](const places &p) { fs::remove(p.export_file); },
         "valid",
         0,
         "Export: " + EXPORT + ", 0 bytes, opened by this run, nothing written",
         {{"exists", true},
          {"written_by_this_run", false},
          {"size", 0},
          {"opened", true},
          {"open_error", nullptr},
          {"bytes_written", 0},
          {"same_file", true}},
         {"arcsoft Enter\n", "written number of bytes -1\n\n",
          "arcsoft blob written incompletely: -1 of 2048 bytes\n"},
         std::string()},
        {"NoRoomOverAnEarlierExport",
         true,
         [](const places &) {},
         "valid",
         0,
         "Export: " + EXPORT +
             ", 2048 bytes, opened by this run, nothing written: left from an "
             "earlier run",
         {{"exists", true},
          {"written_by_this_run", false},
          {"size", 2048},
          {"opened", true},
          {"open_error", nullptr},
          {"bytes_written", 0},
          {"same_file", true}},
         {"arcsoft Enter\n", "written number of bytes -1\n\n",
          "arcsoft blob written incompletely: -1 of 2048 bytes\n"},
         std::string(BLOB_SIZE, BLOB_BYTE)},
        // Room for 1000 bytes: the first write is short, the library goes on, the next fails.
        {"ShortWrite",
         false,
         [](const places &) {},
         "valid",
         1000,
         "Export: " + EXPORT + ", 1000 bytes, written by this run in part: 1000 of 2048 bytes",
         {{"exists", true},
          {"written_by_this_run", true},
          {"size", 1000},
          {"opened", true},
          {"open_error", nullptr},
          {"bytes_written", 1000},
          {"same_file", true}},
         {"arcsoft Enter\n", "written number of bytes 1000\n\n",
          "arcsoft blob written incompletely: 1000 of 2048 bytes\n"},
         std::string(1000, BLOB_BYTE)},
        {"NotOpenedOverAnEarlierExport",
         true,
         [](const places &) {},
         "erased",
         NO_LIMIT,
         "Export: " + EXPORT + ", 2048 bytes, left from an earlier run",
         {{"exists", true},
          {"written_by_this_run", false},
          {"size", 2048},
          {"opened", nullptr},
          {"open_error", nullptr},
          {"bytes_written", nullptr},
          {"same_file", nullptr}},
         {"arcsoft Enter\n", "arcsoft : empty\n"},
         std::string(BLOB_SIZE, BLOB_BYTE)},
        {"NotOpenedNothingThere",
         false,
         [](const places &) {},
         "erased",
         NO_LIMIT,
         "Export: none at " + EXPORT,
         {{"exists", false},
          {"written_by_this_run", false},
          {"size", nullptr},
          {"opened", nullptr},
          {"open_error", nullptr},
          {"bytes_written", nullptr},
          {"same_file", nullptr}},
         {"arcsoft Enter\n", "arcsoft : empty\n"},
         std::nullopt},
    };
    return cases;
}

TEST_F(ExportLine, SaysWhatTheRunDidToTheFile)
{
    for (const export_case &c : export_cases()) {
        SCOPED_TRACE(c.name);
        const int status = std::string(c.dump) == "valid" ? 0 : 1;
        const auto run = [&](std::vector<std::string> args) {
            args.push_back(sample(c.dump));
            args = with_root(args);
            return c.file_limit == NO_LIMIT ? tool(args)
                                            : run_with_file_limit(dir_, args, c.file_limit);
        };

        // The report, and the page, which the limit leaves no room for.
        c.plant(fresh_root(c.earlier_run));
        const bool page = c.file_limit == NO_LIMIT;
        const tool_run text = run(page ? std::vector<std::string>{"inspect", "--html", "page.html"}
                                       : std::vector<std::string>{"inspect"});
        EXPECT_EQ(text.status, status);
        EXPECT_EQ(text.err, "");
        EXPECT_EQ(line_starting(text.out, "Export: "), c.line);
        if (page) {
            EXPECT_NE(slurp(dir_ / "page.html").find("\n" + c.line + "\n"), std::string::npos);
        }

        // The document, from the same device root.
        c.plant(fresh_root(c.earlier_run));
        const tool_run doc = run({"inspect", "--json"});
        EXPECT_EQ(doc.status, status);
        EXPECT_EQ(doc.err, "");
        const json dump = json::parse(doc.out)["dumps"][0];
        json exported = c.exported;
        exported["path"] = EXPORT;
        EXPECT_EQ(dump["export"], exported);
        EXPECT_EQ(export_step_lines(dump), c.step_lines);

        // And the file the line speaks of.
        struct stat st {};
        const bool there = lstat(export_file().c_str(), &st) == 0;
        EXPECT_EQ(there && S_ISREG(st.st_mode), c.file.has_value());
        if (c.file) {
            EXPECT_EQ(slurp(export_file()), *c.file);
        }
        EXPECT_EQ(slurp(victim()), victim_bytes());
    }
}

// A device root deep enough that its export path is longer than a line's usual room:
// the line still names it whole.
TEST_F(ExportLine, NamesALongPathWhole)
{
    const std::string root =
        std::string(200, 'a') + "/" + std::string(200, 'b') + "/" + std::string(200, 'c');
    const tool_run r = tool({"inspect", "--device-root", root, sample("valid")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(line_starting(r.out, "Export: "),
              "Export: " + root +
                  "/data/misc/camera/arcsoft_otp.bin, 2048 bytes, written by this "
                  "run");
}

} // namespace
