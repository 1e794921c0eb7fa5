// Runs kept by processes of their own (zorbel_history_writer), on an SQLite file and on
// the test server: two writers at once lose nothing (on the file the second waits for
// the first and says so; on the server both write side by side), and a run killed with
// SIGKILL half way leaves nothing, the history still whole and writable.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "backends.h"
#include "file_bytes.h"
#include "history_fixture.h"

namespace {

using namespace history_fixture;
using nlohmann::json;

// A writer with its standard input and output on pipes, its errors in a file.
class writer {
  public:
    writer(const std::string &plan, const std::string &errors)
    {
        int in[2];
        int out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe");
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, STDERR_FILENO);
            execl(ZORBEL_HISTORY_WRITER_PATH, ZORBEL_HISTORY_WRITER_PATH, plan.c_str(), nullptr);
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = fdopen(out[0], "r");
    }
    ~writer()
    {
        release();
        if (pid_ > 0) {
            (void)wait_exit(); // a test that failed before waiting leaves no process behind
        }
        if (from_ != nullptr) {
            fclose(from_);
        }
    }
    writer(const writer &) = delete;
    writer &operator=(const writer &) = delete;

    // The next line it prints, without its end; empty at the end.
    std::string line()
    {
        char buf[256];
        if (fgets(buf, sizeof buf, from_) == nullptr) {
            return "";
        }
        std::string l = buf;
        if (!l.empty() && l.back() == '\n') {
            l.pop_back();
        }
        return l;
    }
    // Lets a held run go on.
    void release()
    {
        if (to_ >= 0) {
            close(to_);
            to_ = -1;
        }
    }
    void kill_now() const { ::kill(pid_, SIGKILL); }
    // The exit status, or 128 + the signal.
    int wait_exit()
    {
        const int status = history_fixture::exit_status_of(pid_);
        pid_ = -1;
        return status;
    }

  private:
    pid_t pid_ = -1;
    int to_ = -1;
    FILE *from_ = nullptr;
};

// A plan of one run of count modules (dumps written into the history's folder), held
// after hold_after of them when that is not 0.
std::string plan_of(const test_history &h, const std::string &name, const std::string &station,
                    size_t count, size_t hold_after, int64_t started_us)
{
    json modules = json::array();
    for (size_t i = 0; i < count; ++i) {
        const std::string dump = h.folder() + "/" + name + "/m" + std::to_string(i) + ".bin";
        write_bytes(dump, image_with({.af_macro = static_cast<uint16_t>(300 + i)}));
        modules.push_back({{"dump", dump}, {"path", name + "/m" + std::to_string(i) + ".bin"}});
    }
    json run = {{"station", station}, {"started_us", started_us}, {"modules", modules}};
    if (hold_after > 0) {
        run["hold_after"] = hold_after;
    }
    std::string path = h.folder() + "/" + name + ".json";
    std::ofstream(path) << json{{"history", h.target()}, {"runs", {run}}}.dump();
    return path;
}

constexpr size_t MODULES = 40;

class Writers : public on_each_backend {};

TEST_P(Writers, TwoAtOnceLoseNothing)
{
    const test_history h(postgresql());
    const std::string plan_a = plan_of(h, "a", "line-a", MODULES, MODULES / 2, 1000);
    const std::string plan_b = plan_of(h, "b", "line-b", MODULES, 0, 2000);
    writer a(plan_a, h.folder() + "/a.err");
    ASSERT_EQ(a.line(), "held"); // half its modules written, its transaction open
    writer b(plan_b, h.folder() + "/b.err");
    if (postgresql()) {
        // Side by side: the second run is kept while the first is still open.
        EXPECT_EQ(b.line(), "run 2");
        EXPECT_EQ(b.wait_exit(), 0);
    } else {
        // One writer at a time: the second waits, and says so once.
        const std::string said = "zorbel-otp: " + h.target() +
                                 ": another run is writing to this history; waiting for it\n";
        for (int i = 0; i < 500 && fixture::slurp(h.folder() + "/b.err") != said; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(fixture::slurp(h.folder() + "/b.err"), said);
        EXPECT_EQ(h.count("SELECT count(*) FROM history_run"), 0);
    }
    a.release();
    EXPECT_EQ(a.line(), "run 1");
    EXPECT_EQ(a.wait_exit(), 0);
    if (!postgresql()) {
        EXPECT_EQ(b.line(), "run 2");
        EXPECT_EQ(b.wait_exit(), 0);
    }
    EXPECT_EQ(h.texts("SELECT id || ' ' || station || ' ' || modules FROM history_run ORDER BY id"),
              (std::vector<std::string>{"1 line-a 40", "2 line-b 40"}));
    for (const int run : {1, 2}) {
        const std::string where = " FROM history_module WHERE run_id = " + std::to_string(run);
        EXPECT_EQ(h.count("SELECT count(*)" + where), static_cast<int64_t>(MODULES));
        EXPECT_EQ(h.count("SELECT count(DISTINCT ordinal)" + where), static_cast<int64_t>(MODULES));
        EXPECT_EQ(h.count("SELECT max(ordinal)" + where), static_cast<int64_t>(MODULES - 1));
    }
}

TEST_P(Writers, RunKilledHalfWayLeavesNothing)
{
    const test_history h(postgresql());
    const std::string plan = plan_of(h, "a", "line-a", MODULES, MODULES / 2, 1000);
    writer w(plan, h.folder() + "/a.err");
    ASSERT_EQ(w.line(), "held");
    w.kill_now();
    EXPECT_EQ(w.wait_exit(), 128 + SIGKILL);
    EXPECT_EQ(h.count("SELECT count(*) FROM history_run"), 0);
    EXPECT_EQ(h.count("SELECT count(*) FROM history_module"), 0);
    if (!postgresql()) {
        EXPECT_EQ(h.texts("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    }
    // The next run is kept whole.
    writer again(plan_of(h, "b", "line-b", 3, 0, 2000), h.folder() + "/b.err");
    EXPECT_EQ(again.wait_exit(), 0);
    EXPECT_EQ(h.texts("SELECT station || ' ' || modules FROM history_run"),
              std::vector<std::string>{"line-b 3"});
    EXPECT_EQ(h.count("SELECT count(*) FROM history_module"), 3);
}

INSTANTIATE_TEST_SUITE_P(Backends, Writers, ::testing::Bool(), backend_name);

} // namespace
