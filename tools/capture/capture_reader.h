// Reading a log capture as the device's log viewer saved it (adb logcat -d, in any of
// its formats and modifiers, in UTF-8 or UTF-16), from a file or standard input: the
// lines of one tag, each with what its format shows.
#ifndef ZORBEL_OTP_CAPTURE_CAPTURE_READER_H
#define ZORBEL_OTP_CAPTURE_CAPTURE_READER_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "capture/capture_text.h"
#include "capture/logcat_line.h"

namespace capture {

struct parsed_capture {
    text_encoding encoding = text_encoding::utf8;
    line_format format = line_format::brief; // of the capture's first log line
    std::string tag;                         // the tag asked for
    // False for thread and raw, which show no tag: every line is then taken as one of
    // the tag's (a capture made with the viewer's filter, -s TAG).
    bool tag_shown = true;
    // The tag's lines in capture order, one per line of text (a long entry's text lines
    // each), printable escapes decoded; lines without text are left out, as the long
    // format's blank separators cannot be told from them.
    std::vector<log_line> lines;
    size_t other_tag_lines = 0;    // lines of other tags, skipped
    size_t unrecognised = 0;       // lines in no form of the capture's format, skipped
    size_t first_unrecognised = 0; // the first one's line number; 0 when none
};

// The capture's format is that of its first log line (the viewer's banners, "---------
// beginning of main", and blank lines aside); where that line fits several formats,
// the one that reads the most lines of the capture. cli::input_error (without the
// file's name) for a capture without a log line, and for one whose first line is in
// no format, quoting it.
parsed_capture parse_capture(std::string_view bytes, std::string_view tag);

// The capture's name in messages: the path, or "standard input" for "-".
std::string capture_name(const std::string &path);

// The capture in the file at path, or on standard input for "-". cli::input_error
// names the file ("standard input" for "-") and the cause.
parsed_capture read_capture(const std::string &path, std::string_view tag);

} // namespace capture

#endif
