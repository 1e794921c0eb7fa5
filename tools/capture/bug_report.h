// A device's bug report as its dumpstate writes it: a header ("== dumpstate: ..." between
// rows of '='), then sections, each under a line "------ NAME (COMMAND) ------"; the log
// sections are those whose command is the log viewer's ("------ SYSTEM LOG (logcat -v
// threadtime -v printable -v uid -d *:v) ------"). A line "------ ... ------" without a
// command ("------ 0.146s was the duration of 'SYSTEM LOG' ------") ends a section. The
// bug report adb saves as a zip holds that text as one of its files.
#ifndef ZORBEL_OTP_CAPTURE_BUG_REPORT_H
#define ZORBEL_OTP_CAPTURE_BUG_REPORT_H

#include <optional>
#include <string>
#include <string_view>

namespace capture {

// The bug report's first line: a row of '=' or "== dumpstate".
bool is_bug_report_header(std::string_view line);

struct section_header {
    std::string name;    // "SYSTEM LOG"
    std::string command; // "logcat -v threadtime ..."; empty for a line that only ends one
};

// The line as a section's header; nothing for any other line.
std::optional<section_header> section_header_of(std::string_view line);

// A section of the log viewer's lines.
bool is_log_section(const section_header &h);

// The first bytes of a zip file.
bool is_zip(std::string_view first_bytes);

// The shell command that writes the bug report's text out of its zip, as a message gives
// it: the name single-quoted for the shell.
std::string unzip_command(const std::string &zip_name);

} // namespace capture

#endif
