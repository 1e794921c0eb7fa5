// A log capture's bytes as lines of text. A byte-order mark at the start says how the
// text is stored: UTF-16 little- or big-endian (as a Windows shell's redirect saves a
// program's output) or UTF-8; without one the bytes are taken as they are. Lines end
// in "\n", "\r\n" or "\r\r\n".
#ifndef ZORBEL_OTP_CAPTURE_CAPTURE_TEXT_H
#define ZORBEL_OTP_CAPTURE_CAPTURE_TEXT_H

#include <string>
#include <string_view>
#include <vector>

namespace capture {

enum class text_encoding { utf8, utf8_bom, utf16_le, utf16_be };

// "UTF-8", "UTF-8 with BOM", "UTF-16 LE", "UTF-16 BE".
const char *encoding_name(text_encoding encoding);

struct capture_text {
    text_encoding encoding = text_encoding::utf8;
    // Line i + 1 of the capture at index i, without its line end; UTF-16 as UTF-8.
    std::vector<std::string> lines;
};

// A UTF-16 unit that is half of no surrogate pair, and a lone last byte, read as
// U+FFFD; UTF-8 bytes pass as they are, valid or not.
capture_text decode_capture(std::string_view bytes);

} // namespace capture

#endif
