// The two capture formats, the masks, and the split into viewer lines.
#include "capture/logcat_capture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "cli/errors.h"

namespace capture {
namespace {

using nlohmann::json;

// threadtime: date, time, pid, tid, priority, the tag padded with spaces, ": ".
const std::regex
    THREADTIME(R"(^\d\d-\d\d \d\d:\d\d:\d\d\.\d+ +\d+ +\d+ ([VDIWEFAS]) ([^:]*?) *: ?(.*)$)");
// brief: priority, "/", the tag padded with spaces, the pid in parentheses, ": "; the
// tool's own log lines have no pid.
const std::regex BRIEF(R"(^([VDIWEFAS])/([^:(]*?) *(?:\( *\d+\))?: ?(.*)$)");

// "name: 123: " and "name:123," as the library's formats begin.
const std::regex LINE_NUMBER(R"(^((?:<SENSOR><ERROR> )?[A-Za-z0-9_]+:) ?[0-9]+([:,]))");
// The lead is a group of its own so that the replacement can put it back and change only the
// value.
const std::regex POINTER(R"((Buff pointer )(0x[0-9a-fA-F]+|\(nil\)))");

} // namespace

std::vector<capture_line> parse_capture(const std::string &content)
{
    std::vector<capture_line> lines;
    size_t number = 0;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos) {
            end = content.size();
        }
        std::string line = content.substr(start, end - start);
        start = end + 1;
        // Counts before the formats are tried, so a line that is left out still takes a number and
        // line_number matches the capture file.
        ++number;
        // The file is read in binary mode, which leaves the carriage return of "\r\n" in place.
        // The patterns' "." does not match one, so the line would otherwise fit neither format.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::smatch m;
        // Both patterns put priority, tag and text in groups 1 to 3, so one push_back serves
        // either. The groups point into line and are copied out by str() before line goes.
        if (std::regex_match(line, m, THREADTIME) || std::regex_match(line, m, BRIEF)) {
            lines.push_back({number, m[1].str()[0], m[2].str(), m[3].str()});
        }
    }
    return lines;
}

std::vector<capture_line> read_capture(const std::string &path)
{
    if (!std::filesystem::is_regular_file(path)) {
        throw cli::input_error(path +
                               (std::filesystem::exists(path) ? ": not a file" : ": no such file"));
    }
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string content((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    // A file that could not be opened leaves the stream failed without end of file, and is
    // reported here rather than read as an empty capture.
    if (!in && !in.eof()) {
        throw cli::input_error(path + ": cannot read");
    }
    return parse_capture(content);
}

json compare_last_run(const std::vector<capture_line> &capture, const std::string &tag,
                      const std::vector<std::string> &workstation, size_t shown)
{
    // The run starts at the format call's first line, the workstation's first line.
    std::vector<const capture_line *> mine;
    // Empty texts are dropped because the comparison goes by position and viewer_lines leaves them
    // out as well. The pointers lead into capture.
    for (const capture_line &l : capture) {
        if (l.tag == tag && !l.text.empty()) {
            mine.push_back(&l);
        }
    }
    // With no workstation lines this is empty and equals no line kept above, so the call ends in
    // the error below.
    const std::string enter = workstation.empty() ? std::string() : masked(workstation[0]);
    size_t runs = 0;
    size_t first = mine.size();
    for (size_t i = 0; i < mine.size(); ++i) {
        if (masked(mine[i]->text) == enter) {
            ++runs;
            // Each match overwrites the one before, so the last run wins: starts at 0 and 40 of 75
            // lines give runs 2, first 40 and 35 device lines.
            first = i;
        }
    }
    if (runs == 0) {
        throw cli::input_error("no run of the library in the capture (no line \"" +
                               (workstation.empty() ? std::string() : workstation[0]) +
                               "\" under the tag " + tag + ")");
    }
    json differences = json::array();
    size_t differing = 0;
    const size_t device_count = mine.size() - first;
    // Goes on to the end of the longer side, where the other side's pointer is null and the line
    // counts as differing. Lines are paired by index alone, with no realignment: one line absent
    // on the device shifts all that follow it against the workstation's.
    for (size_t i = 0; i < std::max(device_count, workstation.size()); ++i) {
        const capture_line *d = i < device_count ? mine[first + i] : nullptr;
        const std::string *w = i < workstation.size() ? &workstation[i] : nullptr;
        if (d != nullptr && w != nullptr && masked(d->text) == masked(*w)) {
            continue;
        }
        // Counts before the limit is applied, so lines_differing and same cover the whole run even
        // when shown is 0.
        ++differing;
        if (differences.size() < shown) {
            differences.push_back(
                {{"run_line", i + 1},
                 {"capture_line", d != nullptr ? json(d->line_number) : json(nullptr)},
                 {"device", d != nullptr ? json(d->text) : json(nullptr)},
                 {"workstation", w != nullptr ? json(*w) : json(nullptr)}});
        }
    }
    // mine[first] exists here, since runs is at least 1.
    return {
        {"runs_in_capture", runs},      {"run_starts_at_capture_line", mine[first]->line_number},
        {"device_lines", device_count}, {"workstation_lines", workstation.size()},
        {"lines_differing", differing}, {"first_differences", differences},
        {"same", differing == 0}};
}

std::string masked(const std::string &text)
{
    // Group 1 ends with the name's colon and group 2 is the separator, so "name: 28: body" becomes
    // "name: #: body" and "name:33,body" becomes "name: #,body". A text that does not begin this
    // way passes unchanged.
    const std::string numbered =
        std::regex_replace(text, LINE_NUMBER, "$1 #$2", std::regex_constants::format_first_only);
    return std::regex_replace(numbered, POINTER, "$1<pointer>");
}

std::vector<std::string> viewer_lines(const std::vector<std::string> &texts)
{
    std::vector<std::string> lines;
    for (const std::string &t : texts) {
        size_t start = 0;
        // An empty text, or one ending in a newline, gets a last pass with start at its size; that
        // pass adds nothing and moves start past the end, which stops the loop.
        while (start <= t.size()) {
            size_t end = t.find('\n', start);
            if (end == std::string::npos) {
                end = t.size();
            }
            if (end > start) {
                lines.push_back(t.substr(start, end - start));
            }
            start = end + 1;
        }
    }
    return lines;
}

} // namespace capture
