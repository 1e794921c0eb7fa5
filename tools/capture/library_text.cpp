// The two forms of the library's lines, the masks, and its steps by name.
#include "capture/library_text.h"

#include <charconv>
#include <cstdlib>

#include "fixed_names.h"

namespace capture {
namespace {

// Takes the library's lines apart and compares or masks what varies in them. split_library_text
// reads an optional prefix, a name, a number, a separator and a body, and the tests for a run
// start, a mask and an items line judge those parts. The parts point into the text given, which
// must outlive them, while masked builds a new string. logged_numbers and numbers_aside work as a
// pair on any text: one finds the numbers, the other puts "#" in their place.
constexpr std::string_view SENSOR_PREFIX = "<SENSOR><ERROR> ";
constexpr std::string_view POINTER_LEAD = "Buff pointer ";
constexpr std::string_view NULL_POINTER = "(nil)";
constexpr std::string_view POINTER_MASK = "<pointer>";
constexpr std::string_view RUN_START_BODY = "Enter";
constexpr std::string_view FAILURE_LEAD = "failed. OTP ERROR. 0x";
constexpr int HEX_BASE = 16;
constexpr std::string_view HEX_LEAD = "0x";

// The first and last entries have nullptr as their second value, so a user of the table must test
// it before reading it as a string.
constexpr library_step STEPS[] = {
    {hostemu::DRIVER_NAME, nullptr},
    {hostemu::MODULE_INFO_NAME, "module_info"},
    {hostemu::WB_STEP_NAME, "white_balance"},
    {hostemu::LSC_STEP_NAME, "lens_shading"},
    {hostemu::AF_STEP_NAME, "auto_focus"},
    {hostemu::PDAF_STEP_NAME, "pdaf"},
    {hostemu::DUALCAM_STEP_NAME, "dual_camera"},
    {hostemu::ITEMS_QUERY_NAME, nullptr},
};

bool is_digit(char c)
{
    // A plain range test depends on no locale and, unlike std::isdigit, takes a negative char.
    return c >= '0' && c <= '9';
}

bool is_name_char(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool is_hex_digit(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_word_char(char c)
{
    // The dot counts so that a number is not started in the middle of a dotted one such as
    // "1.2.3".
    return is_name_char(c) || c == '.';
}

// The length of the pointer value %p printed at the start of s: "0x" and hex digits,
// or "(nil)"; 0 for anything else.
size_t pointer_length(std::string_view s)
{
    if (s.starts_with(NULL_POINTER)) {
        return NULL_POINTER.size();
    }
    if (!s.starts_with("0x")) {
        return 0;
    }
    size_t end = 2;
    while (end < s.size() && is_hex_digit(s[end])) {
        ++end;
    }
    // A bare "0x" without digits is no pointer.
    return end > 2 ? end : 0;
}

} // namespace

std::optional<library_text> split_library_text(std::string_view text)
{
    library_text out{};
    if (text.starts_with(SENSOR_PREFIX)) {
        out.prefix = text.substr(0, SENSOR_PREFIX.size());
    }
    size_t at = out.prefix.size();
    const size_t name_first = at;
    while (at < text.size() && is_name_char(text[at])) {
        ++at;
    }
    // The end is tested before text[at] is read. The colon must follow the name directly.
    if (at == name_first || at == text.size() || text[at] != ':') {
        return std::nullopt;
    }
    out.name = text.substr(name_first, at - name_first);
    ++at;
    // One space at most is skipped, so "foo:12: x" and "foo: 12: x" both split.
    if (at < text.size() && text[at] == ' ') {
        ++at;
    }
    const size_t number_first = at;
    while (at < text.size() && is_digit(text[at])) {
        ++at;
    }
    if (at == number_first || at == text.size() || (text[at] != ':' && text[at] != ',')) {
        return std::nullopt;
    }
    out.number = text.substr(number_first, at - number_first);
    out.separator = text[at];
    ++at;
    // After a comma the space stays in the body: "foo: 12: a" has the body "a", but "foo: 12, a"
    // has " a".
    if (out.separator == ':' && at < text.size() && text[at] == ' ') {
        ++at;
    }
    // The body may be empty, when the separator ends the text.
    out.body = text.substr(at);
    return out;
}

std::string masked(std::string_view text)
{
    std::string out;
    const std::optional<library_text> parts = split_library_text(text);
    if (parts) {
        // What follows the separator, its space included, stays as it was.
        const size_t after_separator =
            static_cast<size_t>(parts->number.data() - text.data()) + parts->number.size() + 1;
        // Writes the colon and one space whatever the line had, so "foo:12: x" and "foo: 57: x"
        // both become "foo: #: x" and compare equal.
        out.append(parts->prefix).append(parts->name).append(": #");
        out += parts->separator;
        out.append(text.substr(after_separator));
    } else {
        out = text;
    }
    // Searches the string being changed, since a replacement shifts what follows. "Buff pointer
    // 0x7f10 ok" becomes "Buff pointer <pointer> ok"; a value that is no pointer stays.
    for (size_t lead = out.find(POINTER_LEAD); lead != std::string::npos;
         lead = out.find(POINTER_LEAD, lead + 1)) {
        const size_t value = lead + POINTER_LEAD.size();
        const size_t length = pointer_length(std::string_view(out).substr(value));
        if (length > 0) {
            out.replace(value, length, POINTER_MASK);
        }
    }
    return out;
}

bool is_run_start(std::string_view text)
{
    const std::optional<library_text> parts = split_library_text(text);
    // The prefix is required and the body must match in full, so a longer text that merely begins
    // with it starts no run.
    return parts && !parts->prefix.empty() && parts->separator == ':' &&
           parts->name == hostemu::DRIVER_NAME && parts->body == RUN_START_BODY;
}

std::string run_start_text()
{
    // For messages: "N" stands where the number goes, so is_run_start does not accept this text
    // itself.
    return std::string(SENSOR_PREFIX) + hostemu::DRIVER_NAME +
           ": N: " + std::string(RUN_START_BODY);
}

std::optional<uint32_t> published_mask(std::string_view text)
{
    const std::optional<library_text> parts = split_library_text(text);
    if (!parts || parts->name != hostemu::DRIVER_NAME || !parts->body.starts_with(FAILURE_LEAD)) {
        return std::nullopt;
    }
    const std::string_view digits = parts->body.substr(FAILURE_LEAD.size());
    uint32_t mask = 0;
    const char *last = digits.data() + digits.size();
    const auto [end, error] = std::from_chars(digits.data(), last, mask, HEX_BASE);
    // The digits must fill the rest of the line and fit 32 bits: "1F" gives 31, while "1F " and
    // "100000000" give none.
    if (digits.empty() || error != std::errc() || end != last) {
        return std::nullopt;
    }
    return mask;
}

std::optional<std::string_view> items_body(std::string_view text)
{
    const std::optional<library_text> parts = split_library_text(text);
    if (!parts || parts->name != hostemu::ITEMS_QUERY_NAME) {
        return std::nullopt;
    }
    // An items line with an empty body still gives a value, unlike a line that is no items line.
    return parts->body;
}

std::vector<logged_number> logged_numbers(std::string_view text)
{
    std::vector<logged_number> out;
    size_t i = 0;
    while (i < text.size()) {
        // A minus sign belongs to the number only when no word character stands before it: "a -5"
        // gives -5, "a-5" gives 5. Digits inside a word, as in "x12", start nothing.
        const bool starts =
            (i == 0 || !is_word_char(text[i - 1])) &&
            (is_digit(text[i]) || (text[i] == '-' && i + 1 < text.size() && is_digit(text[i + 1])));
        if (!starts) {
            ++i;
            continue;
        }
        const size_t first = i;
        logged_number n{};
        n.at = first;
        if (text.substr(i).starts_with(HEX_LEAD) && i + 2 < text.size() &&
            is_hex_digit(text[i + 2])) {
            i += HEX_LEAD.size();
            while (i < text.size() && is_hex_digit(text[i])) {
                ++i;
            }
            n.hex = true;
            // The copy gives strtoull the terminating zero that a view lacks. "0x1F" gives 31; a
            // double holds whole values exactly up to 2^53.
            n.value = static_cast<double>(std::strtoull(
                std::string(text.substr(first + 2, i - first - 2)).c_str(), nullptr, HEX_BASE));
        } else {
            i += text[i] == '-' ? 1 : 0;
            while (i < text.size() && is_digit(text[i])) {
                ++i;
            }
            // A dot counts only with a digit after it, so the full stop in "12." is left out.
            // "3.250" gives three decimals, which the value 3.25 alone would not show.
            if (i + 1 < text.size() && text[i] == '.' && is_digit(text[i + 1])) {
                const size_t point = i++;
                while (i < text.size() && is_digit(text[i])) {
                    ++i;
                }
                n.decimals = static_cast<int>(i - point - 1);
            }
            n.value = std::strtod(std::string(text.substr(first, i - first)).c_str(), nullptr);
        }
        n.text = text.substr(first, i - first);
        out.push_back(n);
    }
    return out;
}

std::string numbers_aside(std::string_view text, std::span<const logged_number> numbers)
{
    std::string out;
    size_t at = 0;
    for (const logged_number &n : numbers) {
        // The numbers must be those found in this same text, in order; otherwise n.at - at could
        // wrap. "gain 2.5 at 0x10" becomes "gain # at #".
        out.append(text.substr(at, n.at - at)).append("#");
        at = n.at + n.text.size();
    }
    return out.append(text.substr(at));
}

std::span<const library_step> library_steps()
{
    // The table is static, so this span and the pointers from find_step stay valid while the
    // program runs.
    return STEPS;
}

const library_step *find_step(std::string_view name)
{
    for (const library_step &s : STEPS) {
        if (name == s.name) {
            return &s;
        }
    }
    return nullptr;
}

std::vector<std::string> shown_lines(std::span<const std::string> texts)
{
    std::vector<std::string> lines;
    for (const std::string &t : texts) {
        size_t start = 0;
        while (start < t.size()) {
            size_t end = t.find('\n', start);
            if (end == std::string::npos) {
                end = t.size();
            }
            // Empty lines are dropped, and a text's end closes its last line: "a\n\nb" and "c"
            // give a, b, c.
            if (end > start) {
                lines.push_back(t.substr(start, end - start));
            }
            start = end + 1;
        }
    }
    return lines;
}

} // namespace capture
