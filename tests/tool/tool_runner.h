// Running the built zorbel-otp in a temporary folder of a test's own, and reading the
// files it leaves there.
#ifndef ZORBEL_TOOL_RUNNER_H
#define ZORBEL_TOOL_RUNNER_H

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/types.h>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tool_runner {

namespace fs = std::filesystem;

extern const std::string TOOL;
extern const std::string SAMPLES;
extern const std::string STATUS;
extern const std::string STATUS_VALUE;

std::string sample(const std::string &name);
std::string slurp(const fs::path &file);

struct tool_run {
    int status;
    std::string out;
    std::string err;
};

// Starts a program in a folder with its output going to out and err (absolute, or
// relative to that folder), its input from /dev/null; the caller waits for it.
pid_t start_in(const fs::path &dir, const std::string &program,
               const std::vector<std::string> &args, const fs::path &out, const fs::path &err);

// Runs a program in a folder of the test's own and collects what it printed.
tool_run run_in(const fs::path &dir, const std::string &program,
                const std::vector<std::string> &args);

// A fresh temporary folder per test, removed afterwards.
class Tool : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    tool_run tool(const std::vector<std::string> &args) { return run_in(dir_, TOOL, args); }

    nlohmann::json inspect_json(std::vector<std::string> args, int expected_status);

    fs::path device(const std::string &rel) const { return dir_ / "zorbel-device" / rel; }
    fs::path property_file(const std::string &name) const
    {
        return device("data/property/" + name);
    }
    fs::path export_file() const { return device("data/misc/camera/arcsoft_otp.bin"); }

    fs::path dir_;
};

} // namespace tool_runner

#endif
