// The byte-order marks and the look of UTF-16 without one, UTF-16 to UTF-8, and the split
// into lines, a piece at a time.
#include "capture/capture_text.h"

#include <algorithm>
#include <cstdint>

namespace capture {
namespace {

// Bytes are held back until 64 have come or the input ends; then the encoding is settled for good
// and they are decoded. UTF-16 becomes UTF-8 unit by unit, with half a unit or half a surrogate
// pair carried over to the next piece. Both kinds of text meet in add_text, which cuts at line
// feeds and hands each line to the sink. finish must follow the last piece, because a short
// capture, a pending half and a last line without its end come out only there.
constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";
constexpr std::string_view UTF16_LE_BOM = "\xFF\xFE";
constexpr std::string_view UTF16_BE_BOM = "\xFE\xFF";

// The first bytes that tell the encoding: 32 UTF-16 units.
constexpr size_t SNIFF_SIZE = 64;
// At least two units, and three in four of the first ones, look like ASCII in UTF-16
// before the text is taken as such.
constexpr size_t UNMARKED_UNITS_MIN = 2;
// Of 32 units, at least 24 must look like ASCII; of two, both.
constexpr size_t UNMARKED_SHARE_PARTS = 4;
constexpr size_t UNMARKED_SHARE_ASCII = 3;

constexpr char32_t REPLACEMENT = 0xFFFD;
constexpr char32_t HIGH_SURROGATE_FIRST = 0xD800;
constexpr char32_t LOW_SURROGATE_FIRST = 0xDC00;
constexpr char32_t LOW_SURROGATE_LAST = 0xDFFF;
constexpr char32_t SUPPLEMENTARY_FIRST = 0x10000; // the first code point of a pair

bool is_high(char32_t u)
{
    return u >= HIGH_SURROGATE_FIRST && u < LOW_SURROGATE_FIRST;
}

bool is_low(char32_t u)
{
    return u >= LOW_SURROGATE_FIRST && u <= LOW_SURROGATE_LAST;
}

// Expects a code point that is no surrogate, which decode_utf16 sees to. U+20AC takes the
// three-byte branch and gives E2 82 AC.
void append_utf8(std::string &out, char32_t c)
{
    const auto byte = [&](char32_t v) { out += static_cast<char>(static_cast<uint8_t>(v)); };
    if (c < 0x80) {
        byte(c);
    } else if (c < 0x800) {
        byte(0xC0 | (c >> 6));
        byte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        byte(0xE0 | (c >> 12));
        byte(0x80 | ((c >> 6) & 0x3F));
        byte(0x80 | (c & 0x3F));
    } else {
        byte(0xF0 | (c >> 18));
        byte(0x80 | ((c >> 12) & 0x3F));
        byte(0x80 | ((c >> 6) & 0x3F));
        byte(0x80 | (c & 0x3F));
    }
}

// Text in UTF-16 without a mark: most units of the first bytes are ASCII characters,
// their high byte zero (UTF-8 text holds no zero bytes).
bool looks_unmarked_utf16(std::string_view head, bool little_endian)
{
    const size_t units = head.size() / 2;
    size_t ascii = 0;
    for (size_t i = 0; i < units; ++i) {
        const char character = head[2 * i + (little_endian ? 0 : 1)];
        const char zero = head[2 * i + (little_endian ? 1 : 0)];
        // A unit counts when its high byte is zero and its low byte is not, so U+00E9 counts as
        // well as true ASCII. A lone last byte is left out by the division above.
        ascii += zero == '\0' && character != '\0' ? 1 : 0;
    }
    return ascii >= UNMARKED_UNITS_MIN &&
           ascii * UNMARKED_SHARE_PARTS >= units * UNMARKED_SHARE_ASCII;
}

bool is_little_endian(text_encoding e)
{
    return e == text_encoding::utf16_le || e == text_encoding::utf16_le_unmarked;
}

bool is_utf16(text_encoding e)
{
    return e != text_encoding::utf8 && e != text_encoding::utf8_bom;
}

class line_collector : public text_sink {
  public:
    explicit line_collector(std::vector<std::string> &lines) : lines_(lines) {}
    // Copies the text, which the decoder overwrites with the next line.
    void take_line(const text_line &line) override { lines_.emplace_back(line.text); }

  private:
    std::vector<std::string> &lines_;
};

} // namespace

const char *encoding_name(text_encoding encoding)
{
    switch (encoding) {
    case text_encoding::utf8_bom:
        return "UTF-8 with BOM";
    case text_encoding::utf16_le:
        return "UTF-16 LE";
    case text_encoding::utf16_be:
        return "UTF-16 BE";
    case text_encoding::utf16_le_unmarked:
        return "UTF-16 LE without BOM";
    case text_encoding::utf16_be_unmarked:
        return "UTF-16 BE without BOM";
    case text_encoding::utf8:
        break;
    }
    return "UTF-8";
}

void text_decoder::feed(std::string_view bytes)
{
    if (settled_) {
        decode(bytes);
        return;
    }
    head_.append(bytes);
    if (head_.size() >= SNIFF_SIZE) {
        settle_encoding();
    }
}

// With fewer bytes than SNIFF_SIZE (a short capture), the rules take what has come.
void text_decoder::settle_encoding()
{
    // The marks are tried before the guess and taken off, so that they do not end up in the first
    // line. When nothing matches, encoding_ keeps its initial utf8.
    std::string_view head = head_;
    if (head.starts_with(UTF16_LE_BOM)) {
        encoding_ = text_encoding::utf16_le;
        head.remove_prefix(UTF16_LE_BOM.size());
    } else if (head.starts_with(UTF16_BE_BOM)) {
        encoding_ = text_encoding::utf16_be;
        head.remove_prefix(UTF16_BE_BOM.size());
    } else if (head.starts_with(UTF8_BOM)) {
        encoding_ = text_encoding::utf8_bom;
        // The first piece may be far longer than SNIFF_SIZE; looking at its first 64 bytes only
        // keeps the answer the same however the capture is cut into pieces.
        head.remove_prefix(UTF8_BOM.size());
    } else if (looks_unmarked_utf16(head.substr(0, SNIFF_SIZE), true)) {
        encoding_ = text_encoding::utf16_le_unmarked;
    } else if (looks_unmarked_utf16(head.substr(0, SNIFF_SIZE), false)) {
        encoding_ = text_encoding::utf16_be_unmarked;
    }
    settled_ = true;
    // head points into head_, so what is left must be copied before head_ is emptied.
    const std::string rest(head);
    head_.clear();
    head_.shrink_to_fit();
    decode(rest);
}

void text_decoder::decode(std::string_view bytes)
{
    if (is_utf16(encoding_)) {
        decode_utf16(bytes);
    } else {
        add_text(bytes);
    }
}

void text_decoder::decode_utf16(std::string_view bytes)
{
    const bool little = is_little_endian(encoding_);
    utf8_.clear();
    const auto take_unit = [&](char first, char second) {
        const auto lo = static_cast<uint8_t>(little ? first : second);
        const auto hi = static_cast<uint8_t>(little ? second : first);
        const auto u = static_cast<char32_t>(hi << 8 | lo);
        // Zero can mean "none" because high surrogates start at 0xD800.
        if (high_surrogate_ != 0) {
            const char32_t high = high_surrogate_;
            high_surrogate_ = 0;
            if (is_low(u)) {
                // For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200, which is U+1F600.
                append_utf8(utf8_, SUPPLEMENTARY_FIRST + ((high - HIGH_SURROGATE_FIRST) << 10) +
                                       (u - LOW_SURROGATE_FIRST));
                return;
            }
            // The high half had no partner. The unit at hand is still read below on its own, so
            // D83D 0041 gives U+FFFD and then "A".
            append_utf8(utf8_, REPLACEMENT);
        }
        if (is_high(u)) {
            high_surrogate_ = u;
        } else {
            append_utf8(utf8_, is_low(u) ? REPLACEMENT : u);
        }
    };
    size_t i = 0;
    // Joins the byte left over from the last piece with the first of this one. Pieces of three and
    // five bytes give one unit and a spare byte, then three units. An empty piece leaves the spare
    // byte waiting.
    if (!odd_byte_.empty() && !bytes.empty()) {
        take_unit(odd_byte_[0], bytes[0]);
        odd_byte_.clear();
        i = 1;
    }
    for (; i + 1 < bytes.size(); i += 2) {
        take_unit(bytes[i], bytes[i + 1]);
    }
    if (i < bytes.size()) {
        odd_byte_.assign(1, bytes[i]);
    }
    // Lines are cut after the conversion, since in UTF-16 a byte 0x0A may be half of another
    // character, such as U+010A.
    add_text(utf8_);
}

void text_decoder::add_text(std::string_view text)
{
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view piece = text.substr(0, end);
        // With 65530 bytes held and a piece of 10, six are added and the line is marked overlong.
        // The cut goes by bytes and may fall inside a UTF-8 character.
        const size_t room = LINE_SIZE_MAX - std::min(line_.size(), LINE_SIZE_MAX);
        line_.append(piece.substr(0, room));
        overlong_ = overlong_ || piece.size() > room;
        // No line end yet: what came stays in line_ for the next piece or for finish.
        if (end == std::string_view::npos) {
            return;
        }
        end_line(false);
        text.remove_prefix(end + 1);
    }
}

void text_decoder::end_line(bool cut)
{
    size_t length = line_.size();
    // Drops however many carriage returns stand at the end, which covers both "\r\n" and "\r\r\n".
    while (length > 0 && line_[length - 1] == '\r') {
        --length;
    }
    ++number_;
    // The sink gets a view into line_, so line_ is cleared only after the call.
    sink_.take_line({number_, std::string_view(line_).substr(0, length), cut, overlong_});
    line_.clear();
    overlong_ = false;
}

void text_decoder::finish()
{
    if (!settled_) {
        settle_encoding();
    }
    // Both halves can be pending at once, a high surrogate and then one byte; each becomes one
    // U+FFFD, in the order they came.
    if (high_surrogate_ != 0 || !odd_byte_.empty()) {
        utf8_.clear();
        if (high_surrogate_ != 0) {
            append_utf8(utf8_, REPLACEMENT);
        }
        if (!odd_byte_.empty()) {
            append_utf8(utf8_, REPLACEMENT);
        }
        high_surrogate_ = 0;
        odd_byte_.clear();
        add_text(utf8_);
    }
    // After a final line feed line_ is empty, so no extra empty line is reported.
    if (!line_.empty() || overlong_) {
        // A line that ends in its carriage return has lost only the line feed of CRLF.
        end_line(line_.empty() || line_.back() != '\r');
    }
}

capture_text decode_capture(std::string_view bytes)
{
    capture_text out;
    line_collector collector(out.lines);
    text_decoder decoder(collector);
    decoder.feed(bytes);
    decoder.finish();
    // Read after finish, as a capture shorter than 64 bytes is settled only there.
    out.encoding = decoder.encoding();
    return out;
}

} // namespace capture
