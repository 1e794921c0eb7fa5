// Running zorbel-otp in a folder of the test's own, as a user runs it, and the paths
// of the sample dumps and of the emulated device's files it writes.
#ifndef ZORBEL_TOOL_RUNNER_H
#define ZORBEL_TOOL_RUNNER_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

#include <nlohmann/json.hpp>

namespace tool_runner {

namespace fs = std::filesystem;
using nlohmann::json;

inline const std::string TOOL = ZORBEL_OTP_PATH;
inline const std::string SAMPLES = ZORBEL_SAMPLE_DIR;
inline const std::string STATUS = "persist.camera.otp.main.status";
inline const std::string STATUS_VALUE = "persist.camera.otp.main.status.value";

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

// True when the program is in a folder of PATH.
bool on_path(const std::string &program);

// The cells inside the heatmap element with this id, as the browser built them; -1
// when there is no such element.
int cells_in(const std::string &dom, const std::string &id);

// The page as headless chromium builds it (its DOM on stdout), with a profile in dir.
tool_run render_page(const fs::path &dir, const fs::path &page);

class Tool : public ::testing::Test {
  protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "zorbel-tool-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    tool_run tool(const std::vector<std::string> &args) { return run_in(dir_, TOOL, args); }

    json inspect_json(std::vector<std::string> args, int expected_status)
    {
        args.insert(args.begin(), {"inspect", "--json"});
        const tool_run r = tool(args);
        EXPECT_EQ(r.status, expected_status) << r.err;
        EXPECT_EQ(r.err, "");
        return json::parse(r.out);
    }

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
