// Hand-written scanning of the viewer's fixed line formats: each format is a short
// sequence of parts (priority, time, ids, tag, text) read left to right.
#include "capture/logcat_line.h"

#include <array>
#include <charconv>

namespace capture {
namespace {

constexpr std::string_view PRIORITIES = "VDIWEFAS";
constexpr char ESCAPE = '\x1B';

constexpr line_format STRUCTURED[] = {
    line_format::threadtime, line_format::time,    line_format::long_form, line_format::brief,
    line_format::tag,        line_format::process, line_format::thread,
};

// The uid modifier adds one id in front of the pid, or of the pid and tid.
constexpr size_t MAX_IDS = 3;
// "YYYY-", "MM-DD", "hh:mm:ss", " +hhmm".
constexpr size_t YEAR_DIGITS = 4;
constexpr size_t FIELD_DIGITS = 2;
constexpr size_t ZONE_DIGITS = 4;
// "\xHH"
constexpr size_t ESCAPED_BYTE_SIZE = 4;
constexpr int HEX_BASE = 16;

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_word_char(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

int hex_value(char c)
{
    if (is_digit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string_view trimmed_right(std::string_view s)
{
    while (!s.empty() && s.back() == ' ') {
        s.remove_suffix(1);
    }
    return s;
}

// A position in a line, moved forward as its parts are read; a part that is not there
// leaves it where it was.
struct scanner {
    std::string_view s;
    size_t at = 0;

    [[nodiscard]] char peek(size_t ahead = 0) const
    {
        return at + ahead < s.size() ? s[at + ahead] : '\0';
    }
    [[nodiscard]] std::string_view rest() const { return s.substr(at); }

    bool take(char c)
    {
        if (at >= s.size() || s[at] != c) {
            return false;
        }
        ++at;
        return true;
    }
    void skip_spaces()
    {
        while (take(' ')) {
        }
    }
    bool take_digits(size_t count)
    {
        for (size_t i = 0; i < count; ++i) {
            if (!is_digit(peek(i))) {
                return false;
            }
        }
        at += count;
        return true;
    }
    size_t take_all_digits()
    {
        const size_t start = at;
        while (is_digit(peek())) {
            ++at;
        }
        return at - start;
    }
    std::string_view take_word()
    {
        const size_t start = at;
        while (is_word_char(peek())) {
            ++at;
        }
        return s.substr(start, at - start);
    }
};

bool take_priority(scanner &sc, char &priority)
{
    const char c = sc.peek();
    if (c == '\0' || PRIORITIES.find(c) == std::string_view::npos) {
        return false;
    }
    priority = c;
    ++sc.at;
    return true;
}

// "MM-DD hh:mm:ss", with the year modifier after "YYYY-".
bool take_date_time(scanner &sc)
{
    const size_t start = sc.at;
    if (!(sc.take_digits(YEAR_DIGITS) && sc.take('-'))) {
        sc.at = start;
    }
    if (sc.take_digits(FIELD_DIGITS) && sc.take('-') && sc.take_digits(FIELD_DIGITS) &&
        sc.take(' ') && sc.take_digits(FIELD_DIGITS) && sc.take(':') &&
        sc.take_digits(FIELD_DIGITS) && sc.take(':') && sc.take_digits(FIELD_DIGITS)) {
        return true;
    }
    sc.at = start;
    return false;
}

// The time from its first digit to the end of its zone: a date and time, or seconds
// (epoch and monotonic, right-aligned with spaces), then "." and the fraction (3, 6 or
// 9 digits), then with the zone modifier " +hhmm" or " -hhmm".
bool take_time(scanner &sc, std::string &time)
{
    sc.skip_spaces();
    const size_t start = sc.at;
    if (!take_date_time(sc) && sc.take_all_digits() == 0) {
        return false;
    }
    if (!sc.take('.') || sc.take_all_digits() == 0) {
        return false;
    }
    if (sc.peek() == ' ' && (sc.peek(1) == '+' || sc.peek(1) == '-')) {
        scanner zone{sc.s, sc.at + 2};
        if (zone.take_digits(ZONE_DIGITS)) {
            sc.at = zone.at;
        }
    }
    time = sc.s.substr(start, sc.at - start);
    return true;
}

struct id_list {
    std::array<std::string_view, MAX_IDS> parts{};
    size_t count = 0;

    bool add(std::string_view id)
    {
        if (id.empty() || count == MAX_IDS) {
            return false;
        }
        parts[count++] = id;
        return true;
    }
};

// Ids as "%5d:%5d" prints them, each padded on the left with spaces.
bool take_colon_ids(scanner &sc, id_list &ids)
{
    do {
        sc.skip_spaces();
        if (!ids.add(sc.take_word())) {
            return false;
        }
    } while (sc.take(':'));
    return true;
}

std::optional<long> number(std::string_view digits)
{
    long value = 0;
    const char *last = digits.data() + digits.size();
    const auto [end, error] = std::from_chars(digits.data(), last, value);
    if (digits.empty() || error != std::errc() || end != last || !is_digit(digits.front())) {
        return std::nullopt;
    }
    return value;
}

// The pid (and the tid, with_tid) into out, after the uid when there is one more id.
bool assign_ids(const id_list &ids, bool with_tid, log_line &out)
{
    const size_t plain = with_tid ? 2 : 1;
    if (ids.count != plain && ids.count != plain + 1) {
        return false;
    }
    size_t i = 0;
    if (ids.count == plain + 1) {
        out.uid = ids.parts[i++];
    }
    out.pid = number(ids.parts[i++]);
    if (with_tid) {
        out.tid = number(ids.parts[i]);
    }
    return out.pid.has_value() && (!with_tid || out.tid.has_value());
}

// ": " before the text; a line whose text is empty may have lost its last space.
bool take_text_colon(scanner &sc)
{
    if (!sc.take(':')) {
        return false;
    }
    sc.take(' ');
    return true;
}

// "tag  ( 1234): " as brief and time show it: the tag padded to 8 characters, then the
// ids in parentheses. A tag may hold '(' itself: the first '(' that opens ids followed
// by "): " ends it.
bool take_tag_and_ids(scanner &sc, log_line &out)
{
    const size_t tag_first = sc.at;
    for (size_t open = sc.s.find('(', tag_first); open != std::string_view::npos;
         open = sc.s.find('(', open + 1)) {
        scanner inside{sc.s, open + 1};
        id_list ids;
        log_line found;
        if (take_colon_ids(inside, ids) && inside.take(')') && take_text_colon(inside) &&
            assign_ids(ids, false, found)) {
            out.tag = trimmed_right(sc.s.substr(tag_first, open - tag_first));
            out.uid = found.uid;
            out.pid = found.pid;
            sc.at = inside.at;
            return true;
        }
    }
    return false;
}

// "tag    : text" as tag and threadtime show it: the tag padded to 8 characters, up to
// the first ':' followed by a space or the end of the line.
bool take_padded_tag(scanner &sc, log_line &out)
{
    for (size_t colon = sc.s.find(':', sc.at); colon != std::string_view::npos;
         colon = sc.s.find(':', colon + 1)) {
        if (colon + 1 == sc.s.size() || sc.s[colon + 1] == ' ') {
            out.tag = trimmed_right(sc.s.substr(sc.at, colon - sc.at));
            sc.at = colon;
            return take_text_colon(sc);
        }
    }
    return false;
}

// E/tag  ( 1234): text
std::optional<log_line> parse_brief(scanner sc)
{
    log_line out;
    if (!take_priority(sc, out.priority) || !sc.take('/') || !take_tag_and_ids(sc, out)) {
        return std::nullopt;
    }
    out.text = sc.rest();
    return out;
}

// 12-22 16:51:29.123 E/tag  ( 1234): text
std::optional<log_line> parse_time(scanner sc)
{
    std::string time;
    if (!take_time(sc, time) || !sc.take(' ')) {
        return std::nullopt;
    }
    std::optional<log_line> out = parse_brief(sc);
    if (out) {
        out->time = time;
    }
    return out;
}

// E/tag    : text
std::optional<log_line> parse_tag(scanner sc)
{
    log_line out;
    if (!take_priority(sc, out.priority) || !sc.take('/') || !take_padded_tag(sc, out)) {
        return std::nullopt;
    }
    out.text = sc.rest();
    return out;
}

// E( 1234) text  (tag)
std::optional<log_line> parse_process(scanner sc)
{
    log_line out;
    id_list ids;
    if (!take_priority(sc, out.priority) || !sc.take('(') || !take_colon_ids(sc, ids) ||
        !sc.take(')') || !sc.take(' ') || !assign_ids(ids, false, out)) {
        return std::nullopt;
    }
    constexpr std::string_view TAG_OPEN = "  (";
    const std::string_view rest = sc.rest();
    const size_t open = rest.rfind(TAG_OPEN);
    if (!rest.ends_with(')') || open == std::string_view::npos) {
        return std::nullopt;
    }
    const size_t tag_first = open + TAG_OPEN.size();
    out.tag = rest.substr(tag_first, rest.size() - 1 - tag_first);
    out.text = rest.substr(0, open);
    return out;
}

// E( 1234: 1240) text
std::optional<log_line> parse_thread(scanner sc)
{
    log_line out;
    id_list ids;
    if (!take_priority(sc, out.priority) || !sc.take('(') || !take_colon_ids(sc, ids) ||
        !sc.take(')') || !assign_ids(ids, true, out)) {
        return std::nullopt;
    }
    sc.take(' ');
    out.text = sc.rest();
    return out;
}

// 12-22 16:51:29.123  1234  1240 E tag     : text
std::optional<log_line> parse_threadtime(scanner sc)
{
    log_line out;
    id_list ids;
    if (!take_time(sc, out.time)) {
        return std::nullopt;
    }
    // Two ids, or three with the uid, each right-aligned; then the priority letter.
    while (true) {
        sc.skip_spaces();
        const bool priority_next = PRIORITIES.find(sc.peek()) != std::string_view::npos &&
                                   sc.peek() != '\0' && sc.peek(1) == ' ';
        if (ids.count >= 2 && priority_next) {
            break;
        }
        if (!ids.add(sc.take_word())) {
            return std::nullopt;
        }
    }
    if (!assign_ids(ids, true, out) || !take_priority(sc, out.priority) || !sc.take(' ') ||
        !take_padded_tag(sc, out)) {
        return std::nullopt;
    }
    out.text = sc.rest();
    return out;
}

// [ 12-22 16:51:29.123  1234: 1240 E/tag      ]
std::optional<log_line> parse_long_header(scanner sc)
{
    log_line out;
    id_list ids;
    if (!sc.take('[') || !take_time(sc, out.time) || !take_colon_ids(sc, ids) ||
        !assign_ids(ids, true, out) || !sc.take(' ') || !take_priority(sc, out.priority) ||
        !sc.take('/')) {
        return std::nullopt;
    }
    const std::string_view rest = sc.rest();
    if (!rest.ends_with(']')) {
        return std::nullopt;
    }
    out.tag = trimmed_right(rest.substr(0, rest.size() - 1));
    return out;
}

} // namespace

const char *format_name(line_format format)
{
    switch (format) {
    case line_format::brief:
        return "brief";
    case line_format::process:
        return "process";
    case line_format::tag:
        return "tag";
    case line_format::thread:
        return "thread";
    case line_format::raw:
        return "raw";
    case line_format::time:
        return "time";
    case line_format::threadtime:
        return "threadtime";
    case line_format::long_form:
        break;
    }
    return "long";
}

bool format_shows_tag(line_format format)
{
    return format != line_format::thread && format != line_format::raw;
}

std::span<const line_format> structured_formats()
{
    return STRUCTURED;
}

std::optional<log_line> parse_line(line_format format, std::string_view line)
{
    const scanner sc{line};
    switch (format) {
    case line_format::brief:
        return parse_brief(sc);
    case line_format::process:
        return parse_process(sc);
    case line_format::tag:
        return parse_tag(sc);
    case line_format::thread:
        return parse_thread(sc);
    case line_format::time:
        return parse_time(sc);
    case line_format::threadtime:
        return parse_threadtime(sc);
    case line_format::long_form:
        return parse_long_header(sc);
    case line_format::raw:
        break;
    }
    log_line out;
    out.text = line;
    return out;
}

std::string without_colour(std::string_view line)
{
    if (line.find(ESCAPE) == std::string_view::npos) {
        return std::string(line);
    }
    std::string out;
    out.reserve(line.size());
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == ESCAPE && i + 1 < line.size() && line[i + 1] == '[') {
            size_t end = i + 2;
            while (end < line.size() && (is_digit(line[end]) || line[end] == ';')) {
                ++end;
            }
            if (end < line.size() && line[end] == 'm') {
                i = end;
                continue;
            }
        }
        out += line[i];
    }
    return out;
}

std::string printable_decoded(std::string_view text)
{
    if (text.find('\\') == std::string_view::npos) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + ESCAPED_BYTE_SIZE <= text.size() && text[i + 1] == 'x') {
            const int high = hex_value(text[i + 2]);
            const int low = hex_value(text[i + 3]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * HEX_BASE + low);
                i += ESCAPED_BYTE_SIZE - 1;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

} // namespace capture
