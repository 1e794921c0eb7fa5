// Running the built zorbel-otp, or another program, in a folder of the test's own, and
// reading back what it printed and wrote; the page rendered by headless chromium.
#ifndef ZORBEL_TOOL_RUNNER_H
#define ZORBEL_TOOL_RUNNER_H

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tool_runner {

inline const std::string TOOL = ZORBEL_OTP_PATH;
inline const std::string SAMPLES = ZORBEL_SAMPLE_DIR;

// A built sample dump: SAMPLES/name.bin.
std::string sample(const std::string &name);

std::string slurp(const std::filesystem::path &file);

struct tool_run {
    int status;
    std::string out;
    std::string err;
};

// Runs a program in dir with standard input from stdin_file (default /dev/null) and
// collects what it printed.
tool_run run_in(const std::filesystem::path &dir, const std::string &program,
                const std::vector<std::string> &args, const std::string &stdin_file = "/dev/null");

bool on_path(const std::string &program);

// The page's DOM as headless chromium built it (status 0 when it could render);
// fragment, if any, is the address's "#..." part.
tool_run browser_dom(const std::filesystem::path &dir, const std::filesystem::path &page,
                     const std::string &fragment = "");

// The text of the element with this id up to the end of its figure (a heatmap with its
// legend).
std::string figure_of(const std::string &dom, const std::string &id);
// How often needle occurs in text from..to (to: npos for the end).
int occurrences(const std::string &text, const std::string &needle, size_t from = 0,
                size_t to = std::string::npos);

// A fresh temporary folder per test, removed after it.
class tool_folder_test : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    tool_run tool(const std::vector<std::string> &args, const std::string &stdin_file = "/dev/null")
    {
        return run_in(dir_, TOOL, args, stdin_file);
    }

    std::filesystem::path dir_;
};

} // namespace tool_runner

#endif
