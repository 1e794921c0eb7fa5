// One line of a log capture in each output format of the device's log viewer (logcat),
// with any of its modifiers:
//   brief       E/zorbel  ( 1234): text
//   process     E( 1234) text  (zorbel)
//   tag         E/zorbel  : text
//   thread      E( 1234: 1240) text
//   raw         text
//   time        12-22 16:51:29.123 E/zorbel  ( 1234): text
//   threadtime  12-22 16:51:29.123  1234  1240 E zorbel  : text
//   long        [ 12-22 16:51:29.123  1234: 1240 E/zorbel   ] and the text on the
//               lines after it, up to a blank line
// Modifiers: year ("2023-12-22 ..."), zone and UTC (" +0000" after the time), usec and
// nsec (6 or 9 digits of fraction), epoch and monotonic (seconds instead of the date),
// uid (the uid before the pid: "( 1047: 1234)", "  1047  1234  1240"), color (escape
// sequences around the line), printable (bytes outside printable ASCII as \xHH), and
// descriptive (which changes only binary event lines).
#ifndef ZORBEL_OTP_CAPTURE_LOGCAT_LINE_H
#define ZORBEL_OTP_CAPTURE_LOGCAT_LINE_H

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace capture {

enum class line_format { brief, process, tag, thread, raw, time, threadtime, long_form };

// The format's name as the viewer's -v option takes it: "brief" ... "long".
const char *format_name(line_format format);

// Whether the format shows each line's tag: all but thread and raw.
bool format_shows_tag(line_format format);

// The formats a line may be in, in the order a line is tried: those with the most
// fixed characters first, raw (any line at all) never.
std::span<const line_format> structured_formats();

// What one line shows.
struct log_line {
    size_t line_number = 0; // in the capture, from 1
    char priority = 0;      // V, D, I, W, E, F, A or S; 0 where the format shows none (raw)
    std::string tag;        // empty where the format shows none (thread, raw)
    std::string time;       // as shown, zone included; empty where the format shows none
    std::string uid;        // as shown (a number, or a name); empty without the uid modifier
    std::optional<long> pid;
    std::optional<long> tid;
    std::string text; // as shown; a long header has none, its text is on the lines after it
    // The capture's last line, which has no line end: its text may be cut short.
    bool cut = false;
};

// The line read in that format: priority, tag, time, ids and text where the format
// shows them (for long, only its header line); nothing when the line is not in it.
// The line comes without its line end and without colour sequences.
std::optional<log_line> parse_line(line_format format, std::string_view line);

// The line without the colour modifier's escape sequences (ESC [ ... m).
std::string without_colour(std::string_view line);

// A text with the printable modifier's escapes (\xHH, two hex digits) turned back into
// the bytes they stand for. The library's own texts hold no backslash, so no escape
// can be one of their characters.
std::string printable_decoded(std::string_view text);

} // namespace capture

#endif
