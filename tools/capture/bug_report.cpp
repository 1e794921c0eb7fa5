// The bug report's header, its section lines and its zip.
#include "capture/bug_report.h"

namespace capture {
namespace {

constexpr std::string_view DUMPSTATE_LEAD = "== dumpstate";
constexpr size_t HEADER_RULE_SIZE_MIN = 8; // the row of '=' around the header
constexpr std::string_view SECTION_LEAD = "------ ";
constexpr std::string_view SECTION_TAIL = " ------";
constexpr std::string_view LOG_COMMAND = "logcat";
// A zip file's local header signature.
constexpr std::string_view ZIP_MAGIC = "PK\x03\x04";
// The zip's file that names the bug report's text in it.
constexpr char MAIN_ENTRY[] = "main_entry.txt";

std::string shell_quoted(const std::string &text)
{
    // A quote inside the text closes the string, adds an escaped quote and opens it again: a'b
    // becomes 'a'\''b'.
    std::string out = "'";
    for (const char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

} // namespace

bool is_bug_report_header(std::string_view line)
{
    if (line.starts_with(DUMPSTATE_LEAD)) {
        return true;
    }
    // The length test also keeps out an empty line, in which the search finds no other character
    // either.
    return line.size() >= HEADER_RULE_SIZE_MIN &&
           line.find_first_not_of('=') == std::string_view::npos;
}

std::optional<section_header> section_header_of(std::string_view line)
{
    // The lead and tail must not overlap and must leave at least one character between them, or
    // the length taken below would wrap around.
    if (line.size() <= SECTION_LEAD.size() + SECTION_TAIL.size() ||
        !line.starts_with(SECTION_LEAD) || !line.ends_with(SECTION_TAIL)) {
        return std::nullopt;
    }
    const std::string_view inner =
        line.substr(SECTION_LEAD.size(), line.size() - SECTION_LEAD.size() - SECTION_TAIL.size());
    section_header h;
    const size_t open = inner.find(" (");
    if (open != std::string_view::npos && inner.ends_with(')')) {
        h.name = inner.substr(0, open);
        // The 3 counts " (" and ")": "SYSTEM LOG (logcat -d)" has 22 characters and open is 10, so
        // 9 are taken from 12, "logcat -d".
        h.command = inner.substr(open + 2, inner.size() - open - 3);
    } else {
        h.name = inner;
    }
    return h;
}

bool is_log_section(const section_header &h)
{
    // The space keeps out a longer command name that merely begins the same way.
    return h.command == LOG_COMMAND || h.command.starts_with(std::string(LOG_COMMAND) + " ");
}

bool is_zip(std::string_view first_bytes)
{
    return first_bytes.starts_with(ZIP_MAGIC);
}

std::string unzip_command(const std::string &zip_name)
{
    const std::string zip = shell_quoted(zip_name);
    // The inner unzip prints the entry's name, which the outer one extracts; double quotes keep a
    // name with spaces whole.
    return "unzip -p " + zip + " \"$(unzip -p " + zip + " " + MAIN_ENTRY + ")\" > bugreport.txt";
}

} // namespace capture
