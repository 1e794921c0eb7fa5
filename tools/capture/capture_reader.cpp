// Reading a capture: its text, its format from its first log line, and the tag's lines.
#include "capture/capture_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/errors.h"
#include "capture/library_text.h"

namespace capture {
namespace {

constexpr std::string_view BANNER = "--------- "; // "--------- beginning of main"
constexpr char STANDARD_INPUT[] = "-";
constexpr char STANDARD_INPUT_NAME[] = "standard input";
constexpr size_t QUOTED_SIZE = 120; // bytes of a line an error quotes
constexpr size_t READ_CHUNK_SIZE = 65536;
constexpr unsigned char FIRST_PRINTABLE = 0x20;
constexpr unsigned char DELETE = 0x7F;

// Blank means empty or spaces alone: a line holding a tab still counts as a log line.
bool is_log_line(const std::string &line)
{
    return line.find_first_not_of(' ') != std::string::npos && !line.starts_with(BANNER);
}

// The line as an error message shows it: its first bytes, each one outside printable
// ASCII as \xHH, so that the message stays one line of text whatever the bytes were.
std::string quoted(const std::string &line)
{
    std::string out;
    for (const char c : line.substr(0, QUOTED_SIZE)) {
        // Where char is signed, a byte such as 0xE9 would widen to a negative int and print as
        // ffffffe9; the cast keeps it to two digits.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < FIRST_PRINTABLE || byte >= DELETE) {
            // Backslash, x, two hex digits and the closing NUL: exactly five.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    // The limit counts bytes of the line, not of the result: 120 escaped bytes make 480 characters
    // before the dots.
    return out + (line.size() > QUOTED_SIZE ? "..." : "");
}

size_t lines_read(line_format format, const std::vector<std::string> &lines)
{
    size_t count = 0;
    for (const std::string &line : lines) {
        if (is_log_line(line) && parse_line(format, line)) {
            ++count;
        }
    }
    return count;
}

// Needs first to index a log line; parse_capture throws before the call when there is none.
line_format detect_format(const std::vector<std::string> &lines, size_t first)
{
    std::vector<line_format> fits;
    for (const line_format f : structured_formats()) {
        if (parse_line(f, lines[first])) {
            fits.push_back(f);
        }
    }
    if (fits.empty()) {
        // Raw shows the text alone: taken as such only where it is one of the library's.
        if (split_library_text(lines[first])) {
            return line_format::raw;
        }
        throw cli::input_error(
            "not in a log format known to the tool (brief, process, tag, thread, raw, time, "
            "threadtime or long); line " +
            std::to_string(first + 1) + ": \"" + quoted(lines[first]) + "\"");
    }
    line_format best = fits.front();
    // A single fit is returned without reading the rest of the capture, as the loop below then has
    // nothing to compare.
    size_t best_count = fits.size() > 1 ? lines_read(best, lines) : 0;
    for (size_t i = 1; i < fits.size(); ++i) {
        const size_t count = lines_read(fits[i], lines);
        // Strictly greater, so a tie goes to the format listed earlier in structured_formats():
        // counts of 40, 52 and 52 choose the second.
        if (count > best_count) {
            best = fits[i];
            best_count = count;
        }
    }
    return best;
}

// One line of the viewer, as one line of the result per line of its text.
void add_text(parsed_capture &out, const log_line &shown, size_t line_number, std::string_view text)
{
    // Decoding comes before the split, so that a line break produced by decoding also starts a new
    // result line. With "ab", two breaks and "cd", start goes 0, 3, 4, 7: "ab" and "cd" are added,
    // and the empty piece at 3 is dropped.
    const std::string decoded = printable_decoded(text);
    size_t start = 0;
    while (start < decoded.size()) {
        size_t end = decoded.find('\n', start);
        if (end == std::string::npos) {
            end = decoded.size();
        }
        if (end > start) {
            // Each piece copies the entry's other fields and carries the same line number, so
            // several results may point at one line of the capture.
            log_line l = shown;
            l.line_number = line_number;
            l.text = decoded.substr(start, end - start);
            out.lines.push_back(std::move(l));
        }
        start = end + 1;
    }
}

void skip_unrecognised(parsed_capture &out, size_t line_number)
{
    if (out.unrecognised++ == 0) {
        out.first_unrecognised = line_number;
    }
}

// The error is passed in, not read from errno here, so that a caller can save it before a close
// that may change it.
[[noreturn]] void cannot_read(const std::string &name, int error)
{
    throw cli::input_error(name + ": cannot read: " + std::strerror(error));
}

// Reads to end of input and leaves fd open on return and on throw; closing it is the caller's
// task.
std::string read_all(int fd, const std::string &name)
{
    std::string bytes;
    char chunk[READ_CHUNK_SIZE];
    while (true) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        // A signal interrupted the read before any data arrived: try again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            cannot_read(name, errno);
        }
        if (n == 0) {
            return bytes;
        }
        // A read may return fewer bytes than asked for, so only n are taken. The explicit length
        // also keeps zero bytes, which UTF-16 text is full of.
        bytes.append(chunk, static_cast<size_t>(n));
    }
}

std::string read_file(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            throw cli::input_error(path + ": no such file");
        }
        cannot_read(path, errno);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        (void)::close(fd); // opened for reading only
        cannot_read(path, error);
    }
    // Opening a folder for reading succeeds on Linux and only the read fails, so it is caught here
    // with a clearer message.
    if (S_ISDIR(st.st_mode)) {
        (void)::close(fd);
        throw cli::input_error(path + ": is a folder, not a capture");
    }
    // Both a failed read and a failed allocation leave read_all by exception; the descriptor is
    // closed on either path.
    try {
        std::string bytes = read_all(fd, path);
        (void)::close(fd);
        return bytes;
    } catch (...) {
        (void)::close(fd);
        throw;
    }
}

} // namespace

parsed_capture parse_capture(std::string_view bytes, std::string_view tag)
{
    capture_text text = decode_capture(bytes);
    // Done before any line is tested, as a colour sequence at the start of a line would hide a
    // banner or a header from the checks below.
    for (std::string &line : text.lines) {
        line = without_colour(line);
    }
    const std::vector<std::string> &lines = text.lines;
    size_t first = 0;
    while (first < lines.size() && !is_log_line(lines[first])) {
        ++first;
    }
    if (first == lines.size()) {
        throw cli::input_error("no log line in the capture");
    }
    parsed_capture out;
    out.encoding = text.encoding;
    out.format = detect_format(lines, first);
    out.tag = tag;
    out.tag_shown = format_shows_tag(out.format);

    std::optional<log_line> header; // long: the entry whose text lines follow
    for (size_t i = first; i < lines.size(); ++i) {
        // Counted from 1 over all lines, with the skipped banners and blank lines included, so
        // that it matches the line in the capture.
        const size_t number = i + 1;
        if (!is_log_line(lines[i])) {
            continue;
        }
        std::optional<log_line> shown = parse_line(out.format, lines[i]);
        if (out.format == line_format::long_form) {
            if (shown) {
                // A header adds nothing by itself: an entry with no text line after it leaves no
                // trace in the result or the counters.
                header = std::move(shown);
                continue;
            }
            if (!header) {
                skip_unrecognised(out, number);
                continue;
            }
            // Copied, not moved, because the next text lines of the same entry need the header
            // again.
            shown = header;
            shown->text = lines[i];
        }
        if (!shown) {
            skip_unrecognised(out, number);
        } else if (out.tag_shown && shown->tag != tag) {
            // In the long format this counts text lines, not entries: another tag's entry with
            // three text lines adds three.
            ++out.other_tag_lines;
        } else {
            add_text(out, *shown, number, shown->text);
        }
    }
    return out;
}

std::string capture_name(const std::string &path)
{
    return path == STANDARD_INPUT ? STANDARD_INPUT_NAME : path;
}

parsed_capture read_capture(const std::string &path, std::string_view tag)
{
    const bool from_input = path == STANDARD_INPUT;
    const std::string name = capture_name(path);
    // Read outside the try below: errors from reading already begin with the name, and the handler
    // would put it there twice.
    const std::string bytes = from_input ? read_all(STDIN_FILENO, name) : read_file(path);
    try {
        return parse_capture(bytes, tag);
    } catch (const cli::input_error &e) {
        throw cli::input_error(name + ": " + e.what());
    }
}

} // namespace capture
