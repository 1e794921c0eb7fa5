// The byte-order marks, UTF-16 to UTF-8, and the split into lines.
#include "capture/capture_text.h"

#include <cstdint>

namespace capture {
namespace {

// Picks the encoding from the mark at the start of the bytes, drops the mark, turns UTF-16 into
// UTF-8 and cuts the result into lines. Conversion comes before the split, so split_lines searches
// single bytes for line ends and needs no knowledge of the encoding. Broken UTF-16 never stops the
// decoding: each bad unit becomes one replacement character and reading goes on with the next.
constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";
constexpr std::string_view UTF16_LE_BOM = "\xFF\xFE";
constexpr std::string_view UTF16_BE_BOM = "\xFE\xFF";

constexpr char32_t REPLACEMENT = 0xFFFD;
constexpr char32_t HIGH_SURROGATE_FIRST = 0xD800;
constexpr char32_t LOW_SURROGATE_FIRST = 0xDC00;
constexpr char32_t LOW_SURROGATE_LAST = 0xDFFF;
constexpr char32_t SUPPLEMENTARY_FIRST = 0x10000; // the first code point of a pair

// Puts the top bits in the lead byte and six bits in each following one: U+20AC becomes E2 82 AC.
// It does not check c, so callers must keep surrogate halves out.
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

std::string utf16_to_utf8(std::string_view bytes, bool little_endian)
{
    // Needs i + 1 inside bytes; the loop condition and the i + 3 test below keep to that.
    const auto unit = [&](size_t i) -> char32_t {
        const auto lo = static_cast<uint8_t>(bytes[little_endian ? i : i + 1]);
        const auto hi = static_cast<uint8_t>(bytes[little_endian ? i + 1 : i]);
        return static_cast<char32_t>(hi << 8 | lo);
    };
    const auto is_high = [](char32_t u) {
        return u >= HIGH_SURROGATE_FIRST && u < LOW_SURROGATE_FIRST;
    };
    const auto is_low = [](char32_t u) {
        return u >= LOW_SURROGATE_FIRST && u <= LOW_SURROGATE_LAST;
    };
    std::string out;
    out.reserve(bytes.size() / 2);
    size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        const char32_t u = unit(i);
        // The bounds test must precede unit(i + 2), which would otherwise read past the end. D83D
        // followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high half without its
        // low half falls to the next branch, and the unit after it is then read on its own.
        if (is_high(u) && i + 3 < bytes.size() && is_low(unit(i + 2))) {
            const char32_t low = unit(i + 2);
            append_utf8(out, SUPPLEMENTARY_FIRST + ((u - HIGH_SURROGATE_FIRST) << 10) +
                                 (low - LOW_SURROGATE_FIRST));
            // Skips the low half; the loop's own step skips the high one.
            i += 2;
        } else if (is_high(u) || is_low(u)) {
            append_utf8(out, REPLACEMENT);
        } else {
            append_utf8(out, u);
        }
    }
    // True only for an odd number of bytes, when one is left that makes no whole unit.
    if (i < bytes.size()) {
        append_utf8(out, REPLACEMENT);
    }
    return out;
}

std::vector<std::string> split_lines(std::string_view text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        size_t last = end;
        // Drops every carriage return before the line end but keeps those inside the line.
        // Stopping at start lets a line of nothing else become an empty string.
        while (last > start && text[last - 1] == '\r') {
            --last;
        }
        lines.emplace_back(text.substr(start, last - start));
        // Empty lines are kept so that an index still gives the line number, while a final newline
        // adds no line: "a\n\nb\n" gives "a", "" and "b".
        start = end + 1;
    }
    return lines;
}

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
    case text_encoding::utf8:
        break;
    }
    return "UTF-8";
}

capture_text decode_capture(std::string_view bytes)
{
    capture_text out;
    if (bytes.starts_with(UTF16_LE_BOM)) {
        out.encoding = text_encoding::utf16_le;
        out.lines = split_lines(utf16_to_utf8(bytes.substr(UTF16_LE_BOM.size()), true));
    } else if (bytes.starts_with(UTF16_BE_BOM)) {
        out.encoding = text_encoding::utf16_be;
        out.lines = split_lines(utf16_to_utf8(bytes.substr(UTF16_BE_BOM.size()), false));
    } else if (bytes.starts_with(UTF8_BOM)) {
        out.encoding = text_encoding::utf8_bom;
        out.lines = split_lines(bytes.substr(UTF8_BOM.size()));
    } else {
        out.lines = split_lines(bytes);
    }
    return out;
}

} // namespace capture
