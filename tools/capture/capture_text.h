// A log capture's bytes as lines of text, read piece by piece as they come. A byte-order
// mark at the start says how the text is stored: UTF-16 little- or big-endian (as a
// Windows shell's redirect saves a program's output) or UTF-8. Without one, text most
// of whose first characters take two bytes, one of them zero, is UTF-16 all the same (a
// redirect that wrote no mark); any other bytes are taken as they are. Lines end in
// "\n", "\r\n" or "\r\r\n".
#ifndef ZORBEL_OTP_CAPTURE_CAPTURE_TEXT_H
#define ZORBEL_OTP_CAPTURE_CAPTURE_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace capture {

enum class text_encoding {
    utf8,
    utf8_bom,
    utf16_le,
    utf16_be,
    utf16_le_unmarked, // UTF-16 LE without its byte-order mark
    utf16_be_unmarked,
};

// "UTF-8", "UTF-8 with BOM", "UTF-16 LE", "UTF-16 BE", "UTF-16 LE without BOM", "UTF-16
// BE without BOM".
const char *encoding_name(text_encoding encoding);

// A line longer than this keeps its first bytes only: no line the log viewer writes is
// near it (an entry's text is at most about 4 KiB, four times that with the printable
// modifier's escapes).
constexpr size_t LINE_SIZE_MAX = 65536;

// One line of the capture, UTF-16 as UTF-8, without its line end. The text lives until
// the next line comes.
struct text_line {
    size_t number = 0; // from 1
    std::string_view text;
    // The capture's last line, which has no line end: the capture was cut inside it.
    bool cut = false;
    bool overlong = false; // longer than LINE_SIZE_MAX: only its first bytes are here
};

// Where the decoder's lines go.
class text_sink {
  public:
    text_sink() = default;
    virtual ~text_sink() = default;
    text_sink(const text_sink &) = delete;
    text_sink &operator=(const text_sink &) = delete;

    virtual void take_line(const text_line &line) = 0;
};

// Bytes in, in pieces of any size; lines out, each as soon as its end has come. A UTF-16
// unit that is half of no surrogate pair, and a lone last byte, read as U+FFFD; UTF-8
// bytes pass as they are, valid or not. Memory does not grow with the capture: the
// line being read and a few bytes.
class text_decoder {
  public:
    explicit text_decoder(text_sink &sink) : sink_(sink) {}

    void feed(std::string_view bytes);
    // The last line, when the capture does not end in a line end.
    void finish();
    // Known once the first bytes have come (at the latest by finish).
    text_encoding encoding() const { return encoding_; }

  private:
    void settle_encoding();
    void decode(std::string_view bytes);
    void decode_utf16(std::string_view bytes);
    void add_text(std::string_view text);
    void end_line(bool cut);

    text_sink &sink_;
    bool settled_ = false;
    std::string head_; // the first bytes, until they tell the encoding
    text_encoding encoding_ = text_encoding::utf8;
    std::string odd_byte_;        // a UTF-16 unit's first byte, its second still to come
    char32_t high_surrogate_ = 0; // one waiting for its low half; 0 when none
    std::string utf8_;            // a piece of UTF-16 text as UTF-8
    std::string line_;
    bool overlong_ = false;
    size_t number_ = 0;
};

struct capture_text {
    text_encoding encoding = text_encoding::utf8;
    // Line i + 1 of the capture at index i, without its line end; UTF-16 as UTF-8.
    std::vector<std::string> lines;
};

// The whole capture at once, as the decoder reads it.
capture_text decode_capture(std::string_view bytes);

} // namespace capture

#endif
