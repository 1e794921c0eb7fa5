// Running the tool as a child process with its output in files of its folder.
#include "tool_runner.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace tool_runner {

std::string sample(const std::string &name)
{
    return SAMPLES + "/" + name + ".bin";
}

std::string slurp(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each piece runs up to the next end mark, so "a\nb\n" split at "\n" gives "a" and "b" with no
// empty last line, while "a\n\nb" keeps the empty one between. Text after the last mark still
// counts as a line. The mark must not be empty, or the position would not advance.
std::vector<std::string> lines_of(const std::string &text, const std::string &end)
{
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t next = text.find(end, at);
        lines.push_back(text.substr(at, next - at));
        at = next == std::string::npos ? text.size() : next + end.size();
    }
    return lines;
}

held_terminal::held_terminal()
{
    // O_NOCTTY keeps the terminal from becoming the test process's own controlling terminal, and
    // O_CLOEXEC keeps this end out of the programs that start_in executes.
    controller_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (controller_ < 0 || grantpt(controller_) != 0 || unlockpt(controller_) != 0) {
        ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
        return;
    }
    path_ = ptsname(controller_);
    termios raw{};
    if (tcgetattr(controller_, &raw) != 0) {
        ADD_FAILURE() << "no terminal attributes: " << std::strerror(errno);
        return;
    }
    // Raw mode passes bytes on as they were fed: no waiting for a newline, no echo, and no control
    // byte taken as end of file or as a signal.
    cfmakeraw(&raw);
    EXPECT_EQ(tcsetattr(controller_, TCSANOW, &raw), 0);
}

held_terminal::~held_terminal()
{
    if (controller_ >= 0) {
        close(controller_);
    }
}

// A write may take only part of the bytes, so the loop goes on from what was accepted and repeats
// a call that a signal interrupted. A failed assertion leaves only this function; the caller
// carries on.
void held_terminal::feed(const std::string &bytes) const
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(controller_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ASSERT_GT(n, 0) << std::strerror(errno);
        done += static_cast<size_t>(n);
    }
}

// Polls the process's descriptor links until one reads exactly as path, so path must be spelled as
// the kernel reports it. 3000 rounds with 10 ms pauses give up after about 30 seconds.
bool holds_open(pid_t pid, const std::string &path)
{
    const fs::path fds = fs::path("/proc") / std::to_string(pid) / "fd";
    for (int i = 0; i < 3000; ++i) {
        std::error_code ec;
        for (fs::directory_iterator it(fds, ec), end; !ec && it != end; it.increment(ec)) {
            // A descriptor can be closed between the listing and this read; its own error code
            // lets the scan go on to the next one.
            std::error_code unread;
            if (fs::read_symlink(it->path(), unread) == path) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Returns without waiting: the caller has to reap the child. Failures in the child before the
// program runs show up as exit status 127.
pid_t start_in(const fs::path &dir, const std::string &program,
               const std::vector<std::string> &args, const fs::path &out, const fs::path &err,
               const std::string &stdin_file, const std::function<void()> &in_child)
{
    const pid_t pid = fork();
    if (pid == 0) {
        // Changing folder comes first, so relative paths for the output, error and input files are
        // resolved in dir.
        if (chdir(dir.c_str()) != 0) {
            _exit(127);
        }
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = ::open(stdin_file.c_str(), O_RDONLY);
        if (o < 0 || e < 0 || in < 0) {
            // _exit skips the exit handlers and stream buffers copied from the test process, which
            // would otherwise run or be written twice.
            _exit(127);
        }
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        // The hook runs after the redirection and just before the exec, so it sees the final
        // standard streams, and process settings such as resource limits carry over to the
        // program.
        if (in_child) {
            in_child();
        }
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

// The output files are read only after the child has ended. A child killed by a signal has no exit
// status and is reported as -1.
tool_run run_in(const fs::path &dir, const std::string &program,
                const std::vector<std::string> &args, const std::string &stdin_file,
                const std::function<void()> &in_child)
{
    const fs::path out = dir / ".stdout";
    const fs::path err = dir / ".stderr";
    const pid_t pid = start_in(dir, program, args, out, err, stdin_file, in_child);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    tool_run r{WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1, slurp(out), slurp(err)};
    fs::remove(out);
    fs::remove(err);
    return r;
}

bool on_path(const std::string &program)
{
    const char *path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    size_t start = 0;
    while (start <= dirs.size()) {
        // The last entry has no colon after it; min turns "not found" into the end of the string,
        // and start then passes the size and ends the loop.
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        if (access((dirs.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// -1 tells a missing figure from one that is there with 0 cells.
int cells_in(const std::string &dom, const std::string &id)
{
    const std::string figure = figure_of(dom, id);
    return figure.empty() ? -1 : occurrences(figure, "class=\"cell\"");
}

namespace {

std::vector<std::string> browser_args(const fs::path &dir)
{
    std::vector<std::string> args = {"--headless",
                                     "--disable-gpu",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--user-data-dir=" + (dir / "profile").string()};
    // Chromium refuses to start as root with its sandbox on.
    if (geteuid() == 0) {
        args.insert(args.begin(), "--no-sandbox");
    }
    return args;
}

} // namespace

tool_run browser_screenshot(const fs::path &dir, const fs::path &page, const fs::path &png,
                            int width, int height)
{
    std::vector<std::string> args = browser_args(dir);
    args.push_back("--hide-scrollbars");
    args.push_back("--window-size=" + std::to_string(width) + "," + std::to_string(height));
    // Paths are made absolute here because the browser runs in dir, where a relative one would
    // point elsewhere.
    args.push_back("--screenshot=" + fs::absolute(png).string());
    args.push_back("file://" + fs::absolute(page).string());
    return run_in(dir, "chromium", args);
}

fs::path test_output_folder()
{
    fs::path folder = ZORBEL_TEST_OUTPUT_DIR;
    fs::create_directories(folder);
    return folder;
}

tool_run browser_dom(const fs::path &dir, const fs::path &page, const std::string &fragment)
{
    std::vector<std::string> args = browser_args(dir);
    args.push_back("--dump-dom");
    args.push_back("file://" + fs::absolute(page).string() + fragment);
    return run_in(dir, "chromium", args);
}

tool_run render_page(const fs::path &dir, const fs::path &page)
{
    return browser_dom(dir, page);
}

// The text starts at the id attribute, not at the tag's opening, and stops before the closing tag,
// or at the end of the page if there is none.
std::string figure_of(const std::string &dom, const std::string &id)
{
    const size_t at = dom.find("id=\"" + id + "\"");
    if (at == std::string::npos) {
        return "";
    }
    return dom.substr(at, dom.find("</figure>", at) - at);
}

// Overlapping matches count: "aa" is found twice in "aaa". Only a match's start must lie before
// to; its end may reach past it.
int occurrences(const std::string &text, const std::string &needle, size_t from, size_t to)
{
    int n = 0;
    for (size_t p = text.find(needle, from); p != std::string::npos && p < to;
         p = text.find(needle, p + 1)) {
        ++n;
    }
    return n;
}

void tool_folder_test::SetUp()
{
    std::string pattern = (fs::temp_directory_path() / "zorbel-tool-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the new folder's real name afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
}

void tool_folder_test::TearDown()
{
    fs::remove_all(dir_);
}

} // namespace tool_runner
