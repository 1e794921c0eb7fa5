// Captures of the library's lines written by the platform's own log formatter (Debian's
// build of the platform log library, through zorbel_logcat_writer) from the tool's own
// runs, in every viewer format and modifier: what each format and modifier shows, a
// test folder that writes them, cuts of a capture's lines, and its text in UTF-16 or
// with CRLF line ends.
#ifndef ZORBEL_TOOL_LOGCAT_CAPTURES_H
#define ZORBEL_TOOL_LOGCAT_CAPTURES_H

#include <algorithm>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "capture/capture_reader.h"
#include "cli/errors.h"
#include "tool_runner.h"

namespace logcat_captures {

using namespace tool_runner;

inline const std::string WRITER = ZORBEL_LOGCAT_WRITER_PATH;

// The capture's bytes without the lines whose numbers are given (from 1).
inline std::string without_lines(const std::string &bytes, const std::vector<size_t> &numbers)
{
    std::string out;
    size_t number = 1;
    for (size_t start = 0; start < bytes.size(); ++number) {
        const size_t end = bytes.find('\n', start);
        const std::string line = bytes.substr(start, end - start + 1);
        if (std::find(numbers.begin(), numbers.end(), number) == numbers.end()) {
            out += line;
        }
        start = end == std::string::npos ? bytes.size() : end + 1;
    }
    return out;
}

inline std::string first_lines(const std::string &bytes, size_t count)
{
    size_t end = 0;
    for (size_t i = 0; i < count; ++i) {
        end = bytes.find('\n', end) + 1;
    }
    return bytes.substr(0, end);
}

// The numbers of the lines that hold the text, from 1.
inline std::vector<size_t> lines_holding(const std::string &bytes, const std::string &text)
{
    std::vector<size_t> out;
    const std::vector<std::string> lines = lines_of(bytes);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find(text) != std::string::npos) {
            out.push_back(i + 1);
        }
    }
    return out;
}

// What a capture gives back of one of the library's lines.
struct read_back {
    char priority;
    std::string tag;
    std::string text;
    bool operator==(const read_back &) const = default;
};

inline void PrintTo(const read_back &r, std::ostream *os)
{
    *os << (r.priority != 0 ? r.priority : '-') << "/" << r.tag << ": " << r.text;
}

inline std::vector<read_back> read_back_of(const capture::parsed_capture &c)
{
    std::vector<read_back> out;
    out.reserve(c.lines.size());
    for (const capture::log_line &l : c.lines) {
        out.push_back({l.priority, l.tag, l.text});
    }
    return out;
}

// The input error reading the bytes gives, or "(no error)".
inline std::string input_error_of(const std::string &bytes, const std::string &tag = "zorbel")
{
    try {
        capture::parse_capture(bytes, tag);
    } catch (const cli::input_error &e) {
        return e.what();
    }
    return "(no error)";
}

// ASCII text as UTF-16 with its byte-order mark, or without.
inline std::string utf16(const std::string &ascii, bool little_endian, bool mark = true)
{
    std::string out = !mark ? "" : little_endian ? "\xFF\xFE" : "\xFE\xFF";
    for (const char c : ascii) {
        out += little_endian ? std::string{c, '\0'} : std::string{'\0', c};
    }
    return out;
}

// The text with CRLF line ends, as a Windows shell saves it.
inline std::string crlf(const std::string &text)
{
    std::string out;
    for (const char c : text) {
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    return out;
}

class Captures : public Tool {
  protected:
    // The inspect --json document of the dumps, in the test's folder; in_sequence: the
    // dumps run in turn through one loaded library, as one process runs them.
    fs::path runs_document(const std::vector<std::string> &dumps, bool in_sequence = false,
                           const std::string &name = "runs.json")
    {
        std::vector<std::string> args = {"inspect", "--json"};
        if (in_sequence) {
            args.emplace_back("--sequence");
        }
        args.insert(args.end(), dumps.begin(), dumps.end());
        const tool_run r = tool(args);
        EXPECT_EQ(r.err, "");
        fs::path doc = dir_ / name;
        std::ofstream(doc) << r.out;
        return doc;
    }

    // The capture the platform's formatter writes of the document's runs.
    std::string written(const fs::path &doc, const std::string &format, bool others)
    {
        return written_with(doc, format,
                            others ? std::vector<std::string>{"--others"}
                                   : std::vector<std::string>{});
    }
    // The same with the writer's options (--others, --squash, --next-process DOC).
    std::string written_with(const fs::path &doc, const std::string &format,
                             const std::vector<std::string> &options)
    {
        std::vector<std::string> args = {doc.string(), format};
        args.insert(args.end(), options.begin(), options.end());
        const tool_run r = run_in(dir_, WRITER, args);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }

    // The lines the viewer shows of the first run's texts: each text's lines, empty
    // ones left out.
    static std::vector<std::string> shown(const fs::path &doc, size_t run = 0)
    {
        std::vector<std::string> lines;
        const json document = json::parse(slurp(doc));
        for (const json &e : document["dumps"][run]["log"]) {
            std::string text = e["text"].get<std::string>();
            for (size_t start = 0; start < text.size();) {
                const size_t end = std::min(text.find('\n', start), text.size());
                if (end > start) {
                    lines.push_back(text.substr(start, end - start));
                }
                start = end + 1;
            }
        }
        return lines;
    }

    static size_t entries(const fs::path &doc)
    {
        return json::parse(slurp(doc))["dumps"][0]["log"].size();
    }

    // A dump built from a description that starts from the valid sample.
    std::string valid_but(const std::string &name, const std::string &changes)
    {
        std::ofstream(dir_ / (name + ".json"))
            << R"({"base": ")" << ZORBEL_SAMPLE_SOURCE_DIR << R"(/valid.json", )" << changes << "}";
        const tool_run r = tool({"build", name + ".json", "-o", name + ".bin"});
        EXPECT_EQ(r.status, 0) << r.err;
        return (dir_ / (name + ".bin")).string();
    }
};

// What each format shows: the tag, the time, the pid and the tid; the line of the first
// text (after the viewer's banner, and for long after its header).
struct format_row {
    const char *name;
    bool tag;
    bool time;
    bool pid;
    bool tid;
    size_t first_text_line;
};
inline constexpr format_row FORMATS[] = {
    {"brief", true, false, true, false, 2},    {"process", true, false, true, false, 2},
    {"tag", true, false, false, false, 2},     {"thread", false, false, true, true, 2},
    {"raw", false, false, false, false, 2},    {"time", true, true, true, false, 2},
    {"threadtime", true, true, true, true, 2}, {"long", true, true, true, true, 3},
};

// The first entry's time, 2023-12-22 16:51:29.123456789 UTC, as the modifiers show it,
// and whether they show the uid.
struct modifier_row {
    const char *name;
    const char *time;
    bool uid;
};
inline constexpr modifier_row MODIFIERS[] = {
    {"", "12-22 16:51:29.123", false},
    {",color", "12-22 16:51:29.123", false},
    {",descriptive", "12-22 16:51:29.123", false},
    {",epoch", "1703263889.123", false},
    // This build of the formatter has no device clock to convert with: it shows the
    // entry's own time as seconds.
    {",monotonic", "1703263889.123", false},
    {",printable", "12-22 16:51:29.123", false},
    {",uid", "12-22 16:51:29.123", true},
    {",usec", "12-22 16:51:29.123456", false},
    {",nsec", "12-22 16:51:29.123456789", false},
    {",UTC", "12-22 16:51:29.123 +0000", false},
    {",year", "2023-12-22 16:51:29.123", false},
    {",zone", "12-22 16:51:29.123 +0000", false},
    {",year,zone,usec,uid,color", "2023-12-22 16:51:29.123456 +0000", true},
    {",epoch,nsec,printable,uid", "1703263889.123456789", true},
};

} // namespace logcat_captures

#endif
