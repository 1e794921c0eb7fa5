// The tool runner: fork and exec in the test's folder, output through files.
#include "tool_runner.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tool_runner {

const std::string TOOL = ZORBEL_OTP_PATH;
const std::string SAMPLES = ZORBEL_SAMPLE_DIR;
const std::string STATUS = "persist.camera.otp.main.status";
const std::string STATUS_VALUE = "persist.camera.otp.main.status.value";

std::string sample(const std::string &name)
{
    return SAMPLES + "/" + name + ".bin";
}

std::string slurp(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

pid_t start_in(const fs::path &dir, const std::string &program,
               const std::vector<std::string> &args, const fs::path &out, const fs::path &err)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) {
            _exit(127);
        }
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int none = ::open("/dev/null", O_RDONLY);
        if (o < 0 || e < 0 || none < 0) {
            _exit(127);
        }
        dup2(none, 0);
        dup2(o, 1);
        dup2(e, 2);
        std::vector<char *> argv{const_cast<char *>(program.c_str())};
        for (const std::string &a : args) {
            argv.push_back(const_cast<char *>(a.c_str()));
        }
        argv.push_back(nullptr);
        execvp(program.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

tool_run run_in(const fs::path &dir, const std::string &program,
                const std::vector<std::string> &args)
{
    const fs::path out = dir / ".stdout";
    const fs::path err = dir / ".stderr";
    const pid_t pid = start_in(dir, program, args, out, err);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    tool_run r{WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1, slurp(out), slurp(err)};
    fs::remove(out);
    fs::remove(err);
    return r;
}

void Tool::SetUp()
{
    std::string pattern = (fs::temp_directory_path() / "zorbel-tool-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
}

void Tool::TearDown()
{
    fs::remove_all(dir_);
}

nlohmann::json Tool::inspect_json(std::vector<std::string> args, int expected_status)
{
    args.insert(args.begin(), {"inspect", "--json"});
    const tool_run r = tool(args);
    EXPECT_EQ(r.status, expected_status) << r.err;
    EXPECT_EQ(r.err, "");
    return nlohmann::json::parse(r.out);
}

} // namespace tool_runner
