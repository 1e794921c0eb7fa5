// Writes a log capture as the device's log viewer would save it, with the platform's
// own line formatter (Debian's build of the platform log library): the library's lines
// of each run in an inspect --json document become log entries of the library's tag,
// formatted in a viewer format and its modifiers, after the viewer's banner line.
// --others: an entry of another tag follows each entry written. --squash: back-to-back
// identical entries are squashed as the device's log daemon squashes them: the first,
// then the daemon's own entry of the tag "chatty" ("uid=1047(cameraserver) identical
// 11 lines"), then the last. --next-process: another document's runs follow, in a
// process of its own (the next pid), as after a restart of the camera host. --repeat N:
// all of it N times over, one run after another (a capture of any size).
//   zorbel_logcat_writer RUNS.json FORMAT[,MODIFIER...] [--others] [--squash]
//                        [--next-process RUNS.json]... [--repeat N]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

// The formatter's interface, as the platform log library publishes it (its "logprint"
// part). The print formats are named values of the library's own, taken by name with
// android_log_formatFromString, so none of them is written here.
extern "C" {

// The formatter's settings: a print format and its modifiers; made and freed by the
// library.
struct platform_log_format;

// One log entry as the formatter takes it; the strings are the caller's.
struct platform_log_entry {
    time_t tv_sec; // when it was logged: seconds and nanoseconds since 1970, UTC
    long tv_nsec;
    int priority; // 2 verbose, 3 debug, 4 info, 5 warning, 6 error, 7 fatal
    int32_t uid;
    int32_t pid;
    int32_t tid;
    const char *tag;
    size_t tag_length;
    size_t message_length;
    const char *message;
};

platform_log_format *android_log_format_new();
void android_log_format_free(platform_log_format *format);
// 0 for a name the formatter does not know.
int android_log_formatFromString(const char *name);
int android_log_setPrintFormat(platform_log_format *format, int print_format);
// The entry as the viewer prints it, line ends included: in buffer when it fits, else
// in memory the caller frees; length is set to its size.
char *android_log_formatLogLine(platform_log_format *format, char *buffer, size_t buffer_size,
                                const platform_log_entry *entry, size_t *length);
}

namespace {

using nlohmann::json;

constexpr char BANNER[] = "--------- beginning of main\n";
constexpr int UNKNOWN_FORMAT = 0;

// The camera host's process: its uid, pid and thread; the first entry's time
// (2023-12-22 16:51:29.123456789 UTC), each later one a millisecond after the last.
constexpr int32_t HOST_UID = 1047;
constexpr int32_t HOST_PID = 2317;
constexpr int32_t HOST_TID = 2404;
constexpr time_t FIRST_SECOND = 1703263889;
constexpr long FIRST_NANOSECOND = 123456789;
constexpr long NANOSECONDS_PER_SECOND = 1000000000;
constexpr long STEP_NANOSECONDS = 1000000;

// Entries of other tags, in turn: a tag longer than the padding, a short one, and one
// with a space and parentheses in it.
struct other_entry {
    int priority;
    const char *tag;
    const char *message;
    int32_t pid;
};
constexpr other_entry OTHERS[] = {
    {4, "CameraService", "CameraService::connect call (PID 2317, camera ID 0)", 612},
    {5, "vold", "Failed to open none: No such file or directory", 411},
    {3, "ae (thread)", "frame 12: exposure 33000 us", 2317},
};

// The daemon's entries: as the device's log daemon writes them in place of the identical
// entries it drops, under its own tag, at priority 4 (info), from the dropped entries'
// process and thread.
constexpr char REPEAT_TAG[] = "chatty";
constexpr int REPEAT_PRIORITY = 4;
constexpr char HOST_UID_NAME[] = "cameraserver";
// Each later process's pid and thread: the one before's plus this.
constexpr int32_t NEXT_PROCESS_STEP = 100;

struct writer_options {
    std::string runs;
    std::string format;
    bool others = false;
    bool squash = false;
    std::vector<std::string> next_processes;
    size_t repeat = 1;
};

// One entry of the library as the writer has it.
struct library_entry {
    int priority;
    std::string tag;
    std::string text;
    int32_t pid;
    int32_t tid;

    bool operator==(const library_entry &) const = default;
};

struct clock_entry {
    time_t second = FIRST_SECOND;
    long nanosecond = FIRST_NANOSECOND;

    void advance()
    {
        nanosecond += STEP_NANOSECONDS;
        if (nanosecond >= NANOSECONDS_PER_SECOND) {
            nanosecond -= NANOSECONDS_PER_SECOND;
            ++second;
        }
    }
};

void write_entry(platform_log_format *format, clock_entry &clock, int priority,
                 const std::string &tag, const std::string &message, int32_t pid, int32_t tid)
{
    const platform_log_entry entry{
        clock.second, clock.nanosecond, priority,   HOST_UID,       pid,
        tid,          tag.c_str(),      tag.size(), message.size(), message.c_str()};
    char buffer[1024];
    size_t length = 0;
    char *line = android_log_formatLogLine(format, buffer, sizeof buffer, &entry, &length);
    if (line == nullptr) {
        throw std::runtime_error("the formatter gave no line");
    }
    std::fwrite(line, 1, length, stdout);
    if (line != buffer) {
        std::free(line); // NOLINT(cppcoreguidelines-no-malloc): the formatter's own memory
    }
    clock.advance();
}

// The entries in turn as the viewer shows them, with another tag's after each where
// asked for, and squashed as the daemon does where asked for: of identical entries in a
// row the first is written, the last is held, and the ones between only counted.
class capture_writer {
  public:
    capture_writer(platform_log_format *format, const writer_options &o) : format_(format), o_(o) {}

    void add(const library_entry &e)
    {
        if (o_.squash && last_written_ && e == *last_written_) {
            if (held_) {
                ++dropped_;
            }
            held_ = e;
            return;
        }
        flush();
        write(e);
        last_written_ = e;
    }

    // The held entry, after the daemon's line for those dropped before it.
    void flush()
    {
        if (!held_) {
            return;
        }
        if (dropped_ > 0) {
            const std::string text = "uid=" + std::to_string(HOST_UID) + "(" + HOST_UID_NAME +
                                     ") identical " + std::to_string(dropped_) +
                                     (dropped_ == 1 ? " line" : " lines");
            write({REPEAT_PRIORITY, REPEAT_TAG, text, held_->pid, held_->tid});
        }
        write(*held_);
        held_.reset();
        dropped_ = 0;
    }

  private:
    void write(const library_entry &e)
    {
        write_entry(format_, clock_, e.priority, e.tag, e.text, e.pid, e.tid);
        if (o_.others) {
            const other_entry &x = OTHERS[other_++ % std::size(OTHERS)];
            write_entry(format_, clock_, x.priority, x.tag, x.message, x.pid, x.pid);
        }
    }

    platform_log_format *format_;
    const writer_options &o_;
    clock_entry clock_;
    size_t other_ = 0;
    std::optional<library_entry> last_written_;
    std::optional<library_entry> held_;
    size_t dropped_ = 0;
};

int write_capture(const writer_options &o)
{
    // The times as the viewer shows them on a device set to UTC.
    setenv("TZ", "UTC", 1);
    tzset();
    std::vector<json> processes;
    for (const std::string &path : std::vector<std::string>{o.runs}) {
        std::ifstream in(path);
        processes.push_back(json::parse(in));
    }
    for (const std::string &path : o.next_processes) {
        std::ifstream in(path);
        processes.push_back(json::parse(in));
    }
    platform_log_format *format = android_log_format_new();
    size_t start = 0;
    while (start <= o.format.size()) {
        const size_t end = std::min(o.format.find(',', start), o.format.size());
        const std::string name = o.format.substr(start, end - start);
        const int value = android_log_formatFromString(name.c_str());
        if (value == UNKNOWN_FORMAT) {
            android_log_format_free(format);
            std::fprintf(stderr, "zorbel_logcat_writer: %s: not a format or modifier\n",
                         name.c_str());
            return 2;
        }
        // 1 for a format, 0 for a modifier: nothing to check once the name is known.
        (void)android_log_setPrintFormat(format, value);
        start = end + 1;
    }
    std::fputs(BANNER, stdout);
    capture_writer writer(format, o);
    for (size_t round = 0; round < o.repeat; ++round) {
        for (size_t p = 0; p < processes.size(); ++p) {
            const auto step = static_cast<int32_t>(p) * NEXT_PROCESS_STEP;
            for (const json &dump : processes[p]["dumps"]) {
                for (const json &e : dump["log"]) {
                    writer.add({e["prio"].get<int>(), e["tag"].get<std::string>(),
                                e["text"].get<std::string>(), HOST_PID + step, HOST_TID + step});
                }
            }
        }
    }
    writer.flush();
    android_log_format_free(format);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        CLI::App app("Writes the library's lines of each run as the platform's log formatter "
                     "formats them");
        writer_options o;
        app.add_option("RUNS", o.runs, "an inspect --json document")->required();
        app.add_option("FORMAT", o.format, "format[,modifier...] as the viewer's -v takes them")
            ->required();
        app.add_flag("--others", o.others, "an entry of another tag after each entry written");
        app.add_flag("--squash", o.squash,
                     "squash identical entries in a row as the device's log daemon does");
        app.add_option("--next-process", o.next_processes,
                       "another inspect --json document whose runs follow in the next process");
        app.add_option("--repeat", o.repeat, "write it all this many times over")
            ->check(CLI::PositiveNumber);
        CLI11_PARSE(app, argc, argv);
        return write_capture(o);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "zorbel_logcat_writer: %s\n", e.what());
        return 1;
    } catch (...) {
        std::fprintf(stderr, "zorbel_logcat_writer: failed\n");
        return 1;
    }
}
