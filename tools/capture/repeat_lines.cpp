// The daemon's repeat line: "uid=" and the uid (a number, a name in parentheses, the
// process's name after it), then " identical ", the count and " line" or " lines".
#include "capture/repeat_lines.h"

#include <charconv>
#include <string>

namespace capture {
namespace {

constexpr std::string_view UID_LEAD = "uid=";
constexpr std::string_view COUNT_LEAD = " identical ";
constexpr std::string_view ONE_LINE = " line";
constexpr std::string_view LINES = " lines";

} // namespace

std::optional<uint64_t> repeat_count(std::string_view text)
{
    if (!text.starts_with(UID_LEAD)) {
        return std::nullopt;
    }
    std::string_view rest = text;
    if (rest.ends_with(LINES)) {
        rest.remove_suffix(LINES.size());
    } else if (rest.ends_with(ONE_LINE)) {
        rest.remove_suffix(ONE_LINE.size());
    } else {
        return std::nullopt;
    }
    const size_t lead = rest.rfind(COUNT_LEAD);
    if (lead == std::string_view::npos || lead < UID_LEAD.size()) {
        return std::nullopt;
    }
    const std::string_view digits = rest.substr(lead + COUNT_LEAD.size());
    uint64_t count = 0;
    const char *last = digits.data() + digits.size();
    const auto [end, error] = std::from_chars(digits.data(), last, count);
    if (digits.empty() || error != std::errc() || end != last || digits.front() == '+') {
        return std::nullopt;
    }
    return count;
}

} // namespace capture
