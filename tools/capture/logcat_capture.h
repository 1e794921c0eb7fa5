// Reading a capture of the device's log as its log viewer saves it (for instance with
// "adb logcat -d -s zorbel"), in the default brief format "E/zorbel  ( 1234): text"
// or the threadtime one "12-22 16:51:29.123  1234  1234 E zorbel  : text", and
// comparing the library's lines with what it logged on the workstation.
#ifndef ZORBEL_OTP_CAPTURE_LOGCAT_CAPTURE_H
#define ZORBEL_OTP_CAPTURE_LOGCAT_CAPTURE_H

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace capture {

struct capture_line {
    size_t line_number; // in the capture file, from 1
    char priority;      // the letter: V D I W E F A
    std::string tag;
    std::string text;
};

// The log lines of a capture; lines in neither format (the viewer's own banners,
// blank lines) are left out. cli::input_error names a file that cannot be read.
std::vector<capture_line> read_capture(const std::string &path);
std::vector<capture_line> parse_capture(const std::string &content);

// A line with what may differ between two runs of the same library on the same
// EEPROM replaced: the source line number after the logging function's name, and a
// pointer value.
std::string masked(const std::string &text);

// The library's log texts as the viewer shows them: one line each, a text with
// newlines inside split at them, empty lines left out.
std::vector<std::string> viewer_lines(const std::vector<std::string> &texts);

// The capture's last run of the library (from its last line that matches the
// workstation run's first, the format call's Enter line, to the end), compared line
// by line, masked, with the workstation's lines of the same tag: counts, the first
// `shown` differences and whether there are none. cli::input_error when the capture
// holds no run.
nlohmann::json compare_last_run(const std::vector<capture_line> &capture, const std::string &tag,
                                const std::vector<std::string> &workstation, size_t shown);

} // namespace capture

#endif
