// Capturing the format call's log lines through the recording stand-in, and the
// replay that formats them again.
#include "log_replay.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include <dlfcn.h>

#include "loader.h"
#include "sentinel_record.h"
#include "log_recorder.h"

namespace bench {
namespace {

constexpr size_t LINE_TEXT_SIZE = 1024; // the formatting stand-in's buffer
// The recorder keeps up to 24 arguments, so up to 22 values can follow the name and line. That is
// more than the formatter tables cover, and convert has to check it.
constexpr size_t MAX_VALUES = 20;       // values after the function name and line
char g_text[LINE_TEXT_SIZE];

// vsnprintf through a variadic door, as the log stand-in reaches it.
__attribute__((noinline, format(printf, 3, 4))) int format_text(char *buf, size_t size,
                                                                const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(buf, size, fmt, args);
    va_end(args);
    return n;
}

// Expands to values[0], values[1] and so on as separate variadic arguments; with no positions only
// the function name and line are passed. values must hold at least as many elements as there are
// positions.
template <typename T, size_t... I>
int format_with(char *buf, size_t size, const replay_line &l, const T *values,
                std::index_sequence<I...> /*positions*/)
{
    return format_text(buf, size, l.fmt.c_str(), l.function.c_str(), l.line, values[I]...);
}

// One formatter for each kind and count, chosen once when a line is captured, so
// that replaying a line costs its vsnprintf call and little else.
template <size_t N> int format_integers(char *buf, size_t size, const replay_line &l)
{
    // N is fixed at compile time and not compared with the vector's size here. convert picks the
    // formatter from that size, so a line's values must not be removed afterwards.
    return format_with(buf, size, l, l.integers.data(), std::make_index_sequence<N>{});
}

template <size_t N> int format_doubles(char *buf, size_t size, const replay_line &l)
{
    return format_with(buf, size, l, l.doubles.data(), std::make_index_sequence<N>{});
}

template <size_t... N>
constexpr std::array<line_formatter, sizeof...(N)>
integer_formatters(std::index_sequence<N...> /*counts*/)
{
    // Entry k is the formatter for k values, which lets convert index the table with a vector's
    // size.
    return {&format_integers<N>...};
}

template <size_t... N>
constexpr std::array<line_formatter, sizeof...(N)>
double_formatters(std::index_sequence<N...> /*counts*/)
{
    return {&format_doubles<N>...};
}

// One more than MAX_VALUES, because a line with no values is valid and uses entry 0: the indices
// run from 0 to 20.
constexpr auto INTEGER_FORMATTERS = integer_formatters(std::make_index_sequence<MAX_VALUES + 1>{});
constexpr auto DOUBLE_FORMATTERS = double_formatters(std::make_index_sequence<MAX_VALUES + 1>{});

template <typename F> bool resolve(void *handle, const char *name, F &fn, std::string &error)
{
    void *sym = dlsym(handle, name);
    if (sym == nullptr) {
        error = std::string("the recording log stand-in has no ") + name;
        return false;
    }
    // Copies the pointer's bits, since dlsym returns an object pointer and C++ does not guarantee
    // a cast from that to a function pointer.
    std::memcpy(&fn, &sym, sizeof fn);
    return true;
}

bool convert(const recorded_line &r, replay_line &out, std::string &error)
{
    out.fmt = r.fmt;
    // The count is tested first so that both slots are known to be filled. It also keeps arg_count
    // - 2 below from wrapping.
    if (r.arg_count < 2 || r.args[0].kind != RECORDED_STRING || r.args[1].kind != RECORDED_INT) {
        error = "a line without the function name and line number: " + out.fmt;
        return false;
    }
    out.function = r.args[0].text;
    out.line = static_cast<int>(r.args[1].integer);
    // The first value settles the kind for the whole line. A line without values counts as an
    // integer line.
    out.reals = r.arg_count > 2 && r.args[2].kind == RECORDED_DOUBLE;
    if (r.arg_count - 2 > MAX_VALUES) {
        error = "a line with more values than the replay takes: " + out.fmt;
        return false;
    }
    for (size_t i = 2; i < r.arg_count; ++i) {
        const recorded_arg &a = r.args[i];
        // An int followed by a double is rejected at the double. Long, string and pointer values
        // are rejected wherever they stand, as neither vector can carry them.
        if (out.reals && a.kind == RECORDED_DOUBLE) {
            out.doubles.push_back(a.real);
        } else if (!out.reals && a.kind == RECORDED_INT) {
            out.integers.push_back(static_cast<int>(a.integer));
        } else {
            error = "a line mixing kinds of values, which the replay does not take: " + out.fmt;
            return false;
        }
    }
    // Chosen once the values are all stored: three doubles select format_doubles<3>. The size
    // check above keeps the index inside the table.
    out.format =
        out.reals ? DOUBLE_FORMATTERS[out.doubles.size()] : INTEGER_FORMATTERS[out.integers.size()];
    return true;
}

} // namespace

bool capture_format_lines(const std::vector<uint8_t> &image, std::vector<replay_line> &lines,
                          std::string &error)
{
    // A new namespace keeps the recorder's __android_log_print apart from the log functions the
    // process already uses.
    void *recorder = dlmopen(LM_ID_NEWLM, ZORBEL_LOG_RECORDER_PATH, RTLD_NOW | RTLD_LOCAL);
    if (recorder == nullptr) {
        error = std::string("loading the recording log stand-in: ") + dlerror();
        return false;
    }
    recorder_clear_fn clear = nullptr;
    recorder_count_fn count = nullptr;
    recorder_refused_fn refused = nullptr;
    recorder_line_fn line_at = nullptr;
    if (!resolve(recorder, "log_recorder_clear", clear, error) ||
        !resolve(recorder, "log_recorder_count", count, error) ||
        !resolve(recorder, "log_recorder_refused", refused, error) ||
        !resolve(recorder, "log_recorder_line", line_at, error)) {
        return false;
    }
    std::unique_ptr<hostemu::loaded_library> lib;
    try {
        lib = std::make_unique<hostemu::loaded_library>(
            hostemu::built_library_path(),
            hostemu::load_options{hostemu::link_namespace::beside, recorder});
    } catch (const hostemu::load_error &e) {
        error = e.what();
        return false;
    }
    auto rec = hostemu::sentinel_record();
    hostemu::lend_image(*rec, image);
    // Drops whatever was logged while the library was being loaded, so that the capture holds this
    // one format call alone.
    clear();
    lib->format(rec.get());
    // One refused line fails the whole capture, because a replay that lacks it would cost less
    // than the logging it stands for.
    if (refused() != 0) {
        error = "the recording log stand-in refused " + std::to_string(refused()) + " lines";
        return false;
    }
    lines.clear();
    for (size_t i = 0; i < count(); ++i) {
        replay_line l;
        // line_at cannot return null here, as i stays below count(). If convert fails, lines keeps
        // those converted before it.
        if (!convert(*line_at(i), l, error)) {
            return false;
        }
        lines.push_back(std::move(l));
    }
    // The recorder stays loaded; the second copy of the library goes with lib.
    return true;
}

long replay_lines(const std::vector<replay_line> &lines)
{
    long total = 0;
    for (const replay_line &l : lines) {
        // vsnprintf returns the length the full text would have, so a line cut to the buffer still
        // adds its whole length.
        total += l.format(g_text, sizeof g_text, l);
    }
    return total;
}

std::vector<std::string> replay_texts(const std::vector<replay_line> &lines)
{
    std::vector<std::string> texts;
    for (const replay_line &l : lines) {
        char buf[LINE_TEXT_SIZE];
        (void)l.format(buf, sizeof buf, l);
        texts.emplace_back(buf);
    }
    return texts;
}

} // namespace bench
