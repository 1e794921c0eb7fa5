// Running zorbel-otp, or another program, in a folder of the test's own, as a user runs
// it; the paths of the sample dumps and of the emulated device's files it writes; the
// page as headless chromium builds it.
#ifndef ZORBEL_TOOL_RUNNER_H
#define ZORBEL_TOOL_RUNNER_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

#include <nlohmann/json.hpp>

#include "fixed_names.h"

namespace tool_runner {

namespace fs = std::filesystem;
using nlohmann::json;

inline const std::string TOOL = ZORBEL_OTP_PATH;
inline const std::string SAMPLES = ZORBEL_SAMPLE_DIR;
inline const std::string STATUS = hostemu::STATUS_PROPERTY;
inline const std::string STATUS_VALUE = hostemu::STATUS_VALUE_PROPERTY;

std::string sample(const std::string &name);
std::string slurp(const fs::path &file);
// The lines of text, each without its end (a CSV's rows with "\r\n").
std::vector<std::string> lines_of(const std::string &text, const std::string &end = "\n");

struct tool_run {
    int status;
    std::string out;
    std::string err;
};

// Starts a program in a folder with its output going to out and err (absolute, or
// relative to that folder) and its input from stdin_file; in_child, if given, runs in
// the child just before the program starts (a limit, a variable, another standard
// output). The caller waits for it.
pid_t start_in(const fs::path &dir, const std::string &program,
               const std::vector<std::string> &args, const fs::path &out, const fs::path &err,
               const std::string &stdin_file = "/dev/null",
               const std::function<void()> &in_child = {});

// Runs a program in a folder of the test's own, with standard input from stdin_file,
// and collects what it printed; in_child as for start_in.
tool_run run_in(const fs::path &dir, const std::string &program,
                const std::vector<std::string> &args, const std::string &stdin_file = "/dev/null",
                const std::function<void()> &in_child = {});

// True when the program is in a folder of PATH.
bool on_path(const std::string &program);

// The cells inside the heatmap element with this id, as the browser built them; -1
// when there is no such element.
int cells_in(const std::string &dom, const std::string &id);

// The page's DOM as headless chromium builds it (on stdout; status 0 when it could
// render), with a profile in dir; fragment, if any, is the address's "#..." part.
tool_run browser_dom(const fs::path &dir, const fs::path &page, const std::string &fragment = "");
tool_run render_page(const fs::path &dir, const fs::path &page);
// The page as headless chromium draws it, written to png (window width x height).
tool_run browser_screenshot(const fs::path &dir, const fs::path &page, const fs::path &png,
                            int width, int height);
// Where the tests leave what a person may look at afterwards (screenshots): a folder of
// the build, made when asked for.
fs::path test_output_folder();

// The text of the element with this id up to the end of its figure (a heatmap with its
// legend).
std::string figure_of(const std::string &dom, const std::string &id);
// How often needle occurs in text from..to (to: npos for the end).
int occurrences(const std::string &text, const std::string &needle, size_t from = 0,
                size_t to = std::string::npos);

// A terminal that nobody types into, in raw mode: a dump read from it (its path named
// as an input) waits until feed() writes the bytes, each as it is; a run held in that
// read goes on only then, or ends by a signal.
class held_terminal {
  public:
    held_terminal();
    ~held_terminal();
    held_terminal(const held_terminal &) = delete;
    held_terminal &operator=(const held_terminal &) = delete;

    const std::string &path() const { return path_; }
    // Returns once the terminal took them all: once a reader took what it holds.
    void feed(const std::string &bytes) const;

  private:
    int controller_ = -1; // the side that types
    std::string path_;    // of the side that is read
};

// True once the process holds the file at path open, false if it has not within 30 s.
bool holds_open(pid_t pid, const std::string &path);

// A fresh temporary folder per test, removed after it; the tool run there, with
// standard input from a file.
class tool_folder_test : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    tool_run tool(const std::vector<std::string> &args, const std::string &stdin_file = "/dev/null")
    {
        return run_in(dir_, TOOL, args, stdin_file);
    }

    fs::path dir_;
};

// The tool's folder with the emulated device's files in it: inspect_json keeps them in
// DEVICE_ROOT there unless the arguments name another root.
class Tool : public tool_folder_test {
  protected:
    static constexpr const char DEVICE_ROOT[] = "zorbel-device";

    json inspect_json(std::vector<std::string> args, int expected_status)
    {
        if (std::find(args.begin(), args.end(), "--device-root") == args.end()) {
            args.insert(args.begin(), {"--device-root", DEVICE_ROOT});
        }
        args.insert(args.begin(), {"inspect", "--json"});
        const tool_run r = tool(args);
        EXPECT_EQ(r.status, expected_status) << r.err;
        EXPECT_EQ(r.err, "");
        return json::parse(r.out);
    }

    // The command's arguments with DEVICE_ROOT as its device root, unless they name one.
    static std::vector<std::string> with_root(std::vector<std::string> args)
    {
        if (!args.empty() && std::find(args.begin(), args.end(), "--device-root") == args.end()) {
            args.insert(args.begin() + 1, {"--device-root", DEVICE_ROOT});
        }
        return args;
    }

    fs::path device(const std::string &rel) const { return dir_ / DEVICE_ROOT / rel; }
    fs::path property_file(const std::string &name) const
    {
        return device("data/property/" + name);
    }
    fs::path export_file() const { return device("data/misc/camera/arcsoft_otp.bin"); }
};

} // namespace tool_runner

#endif
