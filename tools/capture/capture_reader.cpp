// Reading a capture as it streams: its text, a bug report's sections, the format from
// the first log line, the tag's lines with the daemon's repeats, and the file or
// standard input it comes from.
#include "capture/capture_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "capture/bug_report.h"
#include "capture/library_text.h"
#include "capture/repeat_lines.h"
#include "cli/errors.h"
#include "fixed_names.h"

namespace capture {
namespace {

constexpr std::string_view BANNER = "--------- "; // "--------- beginning of main"
constexpr char STANDARD_INPUT[] = "-";
constexpr char STANDARD_INPUT_NAME[] = "standard input";
constexpr size_t QUOTED_SIZE = 120; // bytes of a line an error quotes
constexpr size_t READ_CHUNK_SIZE = 65536;
constexpr unsigned char FIRST_PRINTABLE = 0x20;
constexpr unsigned char DELETE = 0x7F;
// Where the first log line fits several formats, these of the lines after it choose.
constexpr size_t LOOKAHEAD_LINES = 200;
constexpr size_t LOOKAHEAD_SIZE = 1 << 20;
// A bug report's log sections an error names, at most.
constexpr size_t SECTIONS_NAMED_MAX = 8;
// Repeats that parse_capture writes out, at most a repeat line.
constexpr uint64_t PARSED_REPEATS_MAX = 65536;
constexpr size_t ZIP_MAGIC_SIZE = 4;
constexpr char ZIP_NAME_FOR_INPUT[] = "bugreport.zip";

bool is_log_line(std::string_view line)
{
    return line.find_first_not_of(' ') != std::string_view::npos && !line.starts_with(BANNER);
}

// The line as an error message shows it: its first bytes, each one outside printable
// ASCII as \xHH, so that the message stays one line of text whatever the bytes were.
std::string quoted(std::string_view line)
{
    std::string out;
    for (const char c : line.substr(0, QUOTED_SIZE)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < FIRST_PRINTABLE || byte >= DELETE) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + (line.size() > QUOTED_SIZE ? "..." : "");
}

std::string zip_message(const std::string &name, bool from_input)
{
    return "a bug report in its zip (as adb bugreport saves it), not its text: " +
           std::string(from_input ? "save it as " + std::string(ZIP_NAME_FOR_INPUT) + " and "
                                  : "") +
           "take the text out first (" + unzip_command(from_input ? ZIP_NAME_FOR_INPUT : name) +
           "), then check bugreport.txt";
}

// A line kept while the capture's format is not yet known.
struct held_line {
    size_t number;
    std::string text;
    bool cut;
    bool overlong;
};

// A repeat line of the daemon, until the tag's next line says whether it stands between
// two equal lines.
struct pending_repeat {
    uint64_t count;
    size_t line_number;
    std::optional<long> pid;
    std::optional<long> tid;
};

} // namespace

struct capture_reader::state : text_sink {
    state(std::string_view tag, library_sink &to) : sink(to) { info.tag = tag; }

    void take_line(const text_line &line) override;
    void take_section_header(const section_header &h, size_t number);
    void take_log_line(size_t number, std::string_view line, bool cut, bool overlong);
    void settle_format();
    line_format detect_format() const;
    void read_line(size_t number, std::string_view line, bool cut, bool overlong);
    void add_text(const log_line &shown, size_t number, std::string_view text);
    void add_library_line(log_line l);
    void add_repeat(const log_line &shown, uint64_t count, size_t number);
    void end_pending_repeat();
    void refuse_untagged(size_t number, std::string_view text) const;
    void skip_unrecognised(size_t number);
    void end_section();
    [[nodiscard]] bool reading() const;

    library_sink &sink;
    capture_info info;
    text_decoder decoder{*this};

    enum class layout { undecided, plain, bug_report };
    layout kind = layout::undecided;

    // A bug report: the log section being read, whether it holds the tag's lines, and
    // whether the one read has ended.
    bool in_log_section = false;
    read_section section;
    bool section_has_lines = false;
    bool section_read = false;
    size_t sections = 0; // with a command
    std::vector<std::string> log_sections;

    bool any_log_line = false; // in the capture or the section
    bool format_known = false;
    std::vector<held_line> held;
    size_t held_size = 0;
    std::optional<log_line> header; // long: the entry whose text lines follow

    std::optional<log_line> last_line; // of the tag, the last taken
    std::optional<pending_repeat> repeat;
};

bool capture_reader::state::reading() const
{
    return kind == layout::plain || (in_log_section && !section_read);
}

void capture_reader::state::take_line(const text_line &line)
{
    if (line.cut) {
        info.cut_line = line.number;
    }
    const std::string text = without_colour(line.text);
    if (kind == layout::undecided) {
        if (text.find_first_not_of(' ') == std::string::npos) {
            return;
        }
        const bool header_line = is_bug_report_header(text) || section_header_of(text);
        kind = header_line ? layout::bug_report : layout::plain;
        info.bug_report = header_line;
    }
    if (kind == layout::bug_report) {
        if (const std::optional<section_header> h = section_header_of(text)) {
            take_section_header(*h, line.number);
            return;
        }
        if (!reading()) {
            return;
        }
        section.last_line = line.number;
    }
    take_log_line(line.number, text, line.cut, line.overlong);
}

void capture_reader::state::take_section_header(const section_header &h, size_t number)
{
    end_section();
    if (h.command.empty()) {
        return;
    }
    ++sections;
    if (section_read || !is_log_section(h)) {
        return;
    }
    if (log_sections.size() < SECTIONS_NAMED_MAX) {
        log_sections.push_back(h.name);
    }
    // A section before that held none of the tag's lines leaves nothing behind.
    const capture_info kept = info;
    info = capture_info{};
    info.encoding = kept.encoding;
    info.tag = kept.tag;
    info.bug_report = true;
    info.cut_line = kept.cut_line;
    in_log_section = true;
    section = {h.name, h.command, number, number};
    section_has_lines = false;
    any_log_line = false;
    format_known = false;
    header.reset();
    last_line.reset();
    repeat.reset();
}

// The log section ends: read, when it held the tag's lines.
void capture_reader::state::end_section()
{
    if (!in_log_section) {
        return;
    }
    settle_format();
    end_pending_repeat();
    in_log_section = false;
    if (section_has_lines && !section_read) {
        section_read = true;
        info.section = section;
    }
}

void capture_reader::state::take_log_line(size_t number, std::string_view line, bool cut,
                                          bool overlong)
{
    if (!is_log_line(line)) {
        return;
    }
    if (format_known) {
        read_line(number, line, cut, overlong);
        return;
    }
    if (!any_log_line) {
        any_log_line = true;
        size_t fits = 0;
        for (const line_format f : structured_formats()) {
            fits += parse_line(f, line) ? 1 : 0;
        }
        if (fits <= 1) {
            held.push_back({number, std::string(line), cut, overlong});
            settle_format();
            return;
        }
    }
    held.push_back({number, std::string(line), cut, overlong});
    held_size += line.size();
    if (held.size() >= LOOKAHEAD_LINES || held_size >= LOOKAHEAD_SIZE) {
        settle_format();
    }
}

line_format capture_reader::state::detect_format() const
{
    const std::string &first = held.front().text;
    std::vector<line_format> fits;
    for (const line_format f : structured_formats()) {
        if (parse_line(f, first)) {
            fits.push_back(f);
        }
    }
    if (fits.empty()) {
        // Raw shows the text alone: taken as such only where it is one of the library's.
        if (split_library_text(first)) {
            return line_format::raw;
        }
        throw cli::input_error(
            "not in a log format known to the tool (brief, process, tag, thread, raw, time, "
            "threadtime or long); line " +
            std::to_string(held.front().number) + ": \"" + quoted(first) + "\"");
    }
    line_format best = fits.front();
    size_t best_count = 0;
    for (const line_format f : fits) {
        size_t count = 0;
        for (const held_line &h : held) {
            count += parse_line(f, h.text) ? 1 : 0;
        }
        if (count > best_count) {
            best = f;
            best_count = count;
        }
    }
    return best;
}

// The format from the held lines, then those lines read in it. In a bug report, a log
// section whose first line is in no format is skipped.
void capture_reader::state::settle_format()
{
    if (format_known || held.empty()) {
        return;
    }
    try {
        info.format = detect_format();
    } catch (const cli::input_error &) {
        if (kind != layout::bug_report) {
            throw;
        }
        in_log_section = false;
        held.clear();
        held_size = 0;
        return;
    }
    info.tag_shown = format_shows_tag(info.format);
    format_known = true;
    std::vector<held_line> lines;
    lines.swap(held);
    held_size = 0;
    for (const held_line &h : lines) {
        read_line(h.number, h.text, h.cut, h.overlong);
    }
}

void capture_reader::state::skip_unrecognised(size_t number)
{
    if (info.unrecognised++ == 0) {
        info.first_unrecognised = number;
    }
}

void capture_reader::state::read_line(size_t number, std::string_view line, bool cut, bool overlong)
{
    if (overlong) {
        skip_unrecognised(number);
        return;
    }
    std::optional<log_line> shown = parse_line(info.format, line);
    if (info.format == line_format::long_form) {
        if (shown) {
            header = std::move(shown);
            return;
        }
        if (!header) {
            if (!cut) {
                skip_unrecognised(number);
            }
            return;
        }
        shown = header;
        shown->text = line;
    }
    if (!shown) {
        // A line cut inside what its format shows first is not in the format: the cut,
        // not the line, is what the report names.
        if (!cut) {
            skip_unrecognised(number);
        }
        return;
    }
    shown->cut = cut;
    const std::optional<uint64_t> count = repeat_count(shown->text);
    if (info.tag_shown) {
        if (shown->tag == info.tag) {
            add_text(*shown, number, shown->text);
        } else if (shown->tag == REPEAT_TAG && count) {
            add_repeat(*shown, *count, number);
        } else {
            ++info.other_tag_lines;
        }
        return;
    }
    if (count) {
        add_repeat(*shown, *count, number);
        return;
    }
    const std::string decoded = printable_decoded(shown->text);
    const std::string first_text = decoded.substr(0, decoded.find('\n'));
    if (!cut && !first_text.empty() && !split_library_text(first_text)) {
        refuse_untagged(number, shown->text);
    }
    add_text(*shown, number, shown->text);
}

void capture_reader::state::refuse_untagged(size_t number, std::string_view text) const
{
    throw cli::input_error(
        "the " + std::string(format_name(info.format)) + " format shows no tags, and line " +
        std::to_string(number) + " is in neither form of the library's lines (\"" + quoted(text) +
        "\"), so the tag's lines cannot be told from others: capture only the tag and the log "
        "daemon's repeat lines (adb logcat -v " +
        format_name(info.format) + " -s " + info.tag + " " + REPEAT_TAG +
        "), or in a format that shows each line's tag (adb logcat -v threadtime)");
}

// One line of the viewer, as one line of the tag per line of its text.
void capture_reader::state::add_text(const log_line &shown, size_t number, std::string_view text)
{
    const std::string decoded = printable_decoded(text);
    size_t start = 0;
    while (start < decoded.size()) {
        size_t end = decoded.find('\n', start);
        if (end == std::string::npos) {
            end = decoded.size();
        }
        if (end > start) {
            log_line l = shown;
            l.line_number = number;
            l.text = decoded.substr(start, end - start);
            l.cut = shown.cut && end == decoded.size();
            add_library_line(std::move(l));
        }
        start = end + 1;
    }
}

void capture_reader::state::add_repeat(const log_line &shown, uint64_t count, size_t number)
{
    end_pending_repeat();
    repeat = pending_repeat{count, number, shown.pid, shown.tid};
}

// A repeat line that no equal line of the tag followed: skipped.
void capture_reader::state::end_pending_repeat()
{
    if (repeat) {
        ++info.unpaired_repeat_lines;
        repeat.reset();
    }
}

void capture_reader::state::add_library_line(log_line l)
{
    section_has_lines = true;
    if (repeat) {
        const pending_repeat r = *repeat;
        repeat.reset();
        // The daemon's line comes from the repeated lines' own process and thread.
        const auto same_source = [&r](const log_line &x) {
            return (!r.pid || !x.pid || r.pid == x.pid) && (!r.tid || !x.tid || r.tid == x.tid);
        };
        if (last_line && last_line->text == l.text && same_source(*last_line) && same_source(l)) {
            ++info.repeat_lines;
            info.squashed_lines = lines_added(info.squashed_lines, r.count);
            sink.take_repeats(*last_line, r.count, r.line_number);
        } else {
            ++info.unpaired_repeat_lines;
        }
    }
    sink.take(l);
    last_line = std::move(l);
}

capture_reader::capture_reader(std::string_view tag, library_sink &sink)
    : state_(std::make_unique<state>(tag, sink))
{
}

capture_reader::~capture_reader() = default;

void capture_reader::feed(std::string_view bytes)
{
    state_->decoder.feed(bytes);
}

capture_info capture_reader::finish()
{
    state &s = *state_;
    s.decoder.finish();
    s.info.encoding = s.decoder.encoding();
    if (s.kind == state::layout::bug_report) {
        s.end_section();
        if (!s.info.section) {
            std::string names;
            for (const std::string &n : s.log_sections) {
                names += (names.empty() ? "" : ", ") + n;
            }
            throw cli::input_error(
                s.log_sections.empty()
                    ? "a bug report without a log section (one headed \"------ NAME (logcat "
                      "...) ------\")"
                    : "a bug report whose log sections (" + names + ") hold no line of the tag " +
                          s.info.tag);
        }
        s.info.other_sections = s.sections - 1;
        return s.info;
    }
    s.settle_format();
    s.end_pending_repeat();
    if (!s.any_log_line) {
        throw cli::input_error("no log line in the capture");
    }
    return s.info;
}

std::string capture_name(const std::string &path)
{
    return path == STANDARD_INPUT ? STANDARD_INPUT_NAME : path;
}

namespace {

// The error is passed in, not read from errno here, so that a caller can save it before a close
// that may change it.
[[noreturn]] void cannot_read(const std::string &name, int error)
{
    throw cli::input_error(name + ": cannot read: " + std::strerror(error));
}

// Every byte of the piece to fd; false with errno set when a write fails or stops short.
bool write_all(int fd, std::string_view piece)
{
    while (!piece.empty()) {
        const ssize_t n = ::write(fd, piece.data(), piece.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = EIO;
            }
            return false;
        }
        piece.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// An unnamed file under $TMPDIR (else /tmp) for standard input's second reading.
int unnamed_temporary_file(const std::string &name)
{
    const char *dir = std::getenv("TMPDIR");
    std::string path =
        std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/zorbel-capture-XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0) {
        throw cli::input_error(name +
                               ": cannot keep it for a second reading: " + std::strerror(errno));
    }
    // Unlinked at once: the file goes with the descriptor, whatever ends the process.
    (void)::unlink(path.c_str()); // a name left behind would be harmless
    return fd;
}

} // namespace

capture_source::capture_source(const std::string &path, bool twice)
    : name_(capture_name(path)), twice_(twice)
{
    if (path == STANDARD_INPUT) {
        fd_ = STDIN_FILENO;
    } else {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            if (errno == ENOENT) {
                throw cli::input_error(path + ": no such file");
            }
            cannot_read(path, errno);
        }
        owned_ = true;
    }
    struct stat st {};
    const int error = ::fstat(fd_, &st) != 0 ? errno : 0;
    if (error != 0 || S_ISDIR(st.st_mode)) {
        if (owned_) {
            (void)::close(fd_); // opened for reading only
        }
        if (error != 0) {
            cannot_read(name_, error);
        }
        throw cli::input_error(name_ + ": is a folder, not a capture");
    }
    if (S_ISREG(st.st_mode)) {
        start_ = ::lseek(fd_, 0, SEEK_CUR);
        seekable_ = start_ >= 0;
    }
    if (twice_ && !seekable_) {
        try {
            kept_fd_ = unnamed_temporary_file(name_);
        } catch (...) {
            if (owned_) {
                (void)::close(fd_); // opened for reading only
            }
            throw;
        }
    }
}

capture_source::~capture_source()
{
    if (owned_ && fd_ >= 0) {
        (void)::close(fd_); // opened for reading only
    }
    if (kept_fd_ >= 0) {
        (void)::close(kept_fd_); // an unnamed file, gone with it
    }
}

capture_info capture_source::read(std::string_view tag, library_sink &sink)
{
    int fd = fd_;
    bool keep = kept_fd_ >= 0;
    if (read_once_) {
        fd = keep ? kept_fd_ : fd_;
        const off_t at = keep ? 0 : start_;
        if (!twice_ || ::lseek(fd, at, SEEK_SET) != at) {
            cannot_read(name_, twice_ ? errno : EINVAL);
        }
        keep = false;
    }
    read_once_ = true;
    capture_reader reader(tag, sink);
    try {
        std::string first;
        char chunk[READ_CHUNK_SIZE];
        while (true) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                cannot_read(name_, errno);
            }
            const std::string_view piece(chunk, static_cast<size_t>(n));
            if (first.size() < ZIP_MAGIC_SIZE) {
                first.append(piece.substr(0, ZIP_MAGIC_SIZE - first.size()));
                if ((first.size() == ZIP_MAGIC_SIZE || n == 0) && is_zip(first)) {
                    throw cli::input_error(zip_message(name_, fd_ == STDIN_FILENO));
                }
            }
            if (n == 0) {
                return reader.finish();
            }
            if (keep && !write_all(kept_fd_, piece)) {
                throw cli::input_error(
                    name_ + ": cannot keep it for a second reading: " + std::strerror(errno));
            }
            reader.feed(piece);
        }
    } catch (const cli::input_error &e) {
        const std::string what = e.what();
        if (what.starts_with(name_ + ": ")) {
            throw;
        }
        throw cli::input_error(name_ + ": " + what);
    }
}

namespace {

class line_collector : public library_sink {
  public:
    explicit line_collector(std::vector<log_line> &lines) : lines_(lines) {}
    void take(const log_line &line) override { lines_.push_back(line); }
    void take_repeats(const log_line &line, uint64_t count, size_t repeat_line) override
    {
        log_line copy = line;
        copy.line_number = repeat_line;
        for (uint64_t i = 0; i < count && i < PARSED_REPEATS_MAX; ++i) {
            lines_.push_back(copy);
        }
    }

  private:
    std::vector<log_line> &lines_;
};

} // namespace

parsed_capture parse_capture(std::string_view bytes, std::string_view tag)
{
    if (is_zip(bytes.substr(0, ZIP_MAGIC_SIZE))) {
        throw cli::input_error(zip_message(ZIP_NAME_FOR_INPUT, false));
    }
    parsed_capture out;
    line_collector collector(out.lines);
    capture_reader reader(tag, collector);
    reader.feed(bytes);
    static_cast<capture_info &>(out) = reader.finish();
    return out;
}

parsed_capture read_capture(const std::string &path, std::string_view tag)
{
    parsed_capture out;
    line_collector collector(out.lines);
    capture_source source(path, false);
    static_cast<capture_info &>(out) = source.read(tag, collector);
    return out;
}

} // namespace capture
