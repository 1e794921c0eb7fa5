// Escaping the bytes of a path that are not UTF-8 and its backslashes, and the control
// bytes and invisible characters of a name or an input that a line shows.
#include "files/path_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace files {
namespace {

// The length of the valid UTF-8 sequence starting at i, or 0 when none starts there:
// no overlong forms, no surrogates, nothing above U+10FFFF.
size_t sequence_length(std::string_view s, size_t i)
{
    const auto at = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t lead = at(i);
    if (lead < 0x80) {
        return 1;
    }
    size_t length = 0;
    uint8_t low = 0x80;
    uint8_t high = 0xBF; // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (i + length > s.size() || at(i + 1) < low || at(i + 1) > high) {
        return 0;
    }
    for (size_t k = 2; k < length; ++k) {
        if (at(i + k) < 0x80 || at(i + k) > 0xBF) {
            return 0;
        }
    }
    return length;
}

// The code point of the valid sequence of length bytes at i.
char32_t code_point(std::string_view s, size_t i, size_t length)
{
    constexpr uint8_t LEAD_BITS[] = {0, 0x7F, 0x1F, 0x0F, 0x07}; // by the sequence's length
    char32_t c = static_cast<uint8_t>(s[i]) & LEAD_BITS[length];
    for (size_t k = 1; k < length; ++k) {
        c = (c << 6) | (static_cast<uint8_t>(s[i + k]) & 0x3F);
    }
    return c;
}

// A character that shows as nothing, or moves the text around it, in a line: the C1
// controls, the zero-width characters and the directional marks, the line and
// paragraph separators, the bidirectional embeddings, overrides and isolates, and the
// byte order mark (a zero-width no-break space within a text).
bool is_invisible(char32_t c)
{
    return (c >= 0x80 && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

std::string hex_escape(uint8_t byte)
{
    char text[5];
    std::snprintf(text, sizeof text, "\\x%02x", byte);
    return text;
}

// \uHHHH (hex, lower case) of a character of the Basic Multilingual Plane.
std::string code_point_escape(char32_t c)
{
    char text[7];
    std::snprintf(text, sizeof text, "\\u%04x", static_cast<unsigned>(c));
    return text;
}

bool is_control(uint8_t byte)
{
    return byte < 0x20 || byte == 0x7f;
}

// The C escape of a control byte, a backslash or (with quotes) a double quote; empty for
// any other byte.
std::string c_escape(uint8_t byte, bool quotes)
{
    switch (byte) {
    case '\n':
        return "\\n";
    case '\t':
        return "\\t";
    case '\r':
        return "\\r";
    case '\\':
        return "\\\\";
    case '"':
        return quotes ? "\\\"" : "";
    default:
        return is_control(byte) ? hex_escape(byte) : std::string();
    }
}

// The text with C escapes; stops once it holds limit characters (npos: no limit), and
// says in cut whether it stopped before the end.
std::string escaped(std::string_view text, size_t limit, bool quotes, bool &cut)
{
    std::string out;
    size_t characters = 0;
    size_t i = 0;
    for (; i < text.size() && characters < limit; ++characters) {
        const size_t length = sequence_length(text, i);
        const auto byte = static_cast<uint8_t>(text[i]);
        if (length == 0) {
            out += hex_escape(byte);
            ++i;
            continue;
        }
        const char32_t c = code_point(text, i, length);
        const std::string escape = length == 1       ? c_escape(byte, quotes)
                                   : is_invisible(c) ? code_point_escape(c)
                                                     : std::string();
        out += escape.empty() ? std::string(text.substr(i, length)) : escape;
        i += length;
    }
    cut = i < text.size();
    return out;
}

} // namespace

std::string shown_name(const std::string &path)
{
    bool plain = true;
    for (size_t i = 0; i < path.size() && plain;) {
        const size_t length = sequence_length(path, i);
        const auto byte = static_cast<uint8_t>(path[i]);
        plain = length == 1 ? !is_control(byte) && byte != '\\'
                            : length != 0 && !is_invisible(code_point(path, i, length));
        i += length;
    }
    if (plain) {
        return path;
    }
    bool cut = false;
    std::string out(1, '"');
    out += escaped(path, std::string::npos, true, cut);
    out += '"';
    return out;
}

std::string excerpt(std::string_view text)
{
    bool cut = false;
    std::string out = escaped(text, EXCERPT_CHARACTERS_MAX, false, cut);
    return cut ? out + "..." : out;
}

std::string path_text(const std::string &path)
{
    // ASCII without a backslash, as most paths are, is valid UTF-8 byte by byte:
    // nothing to escape.
    if (std::all_of(path.begin(), path.end(),
                    [](char c) { return static_cast<uint8_t>(c) < 0x80 && c != '\\'; })) {
        return path;
    }
    std::string out;
    out.reserve(path.size());
    for (size_t i = 0; i < path.size();) {
        const size_t length = sequence_length(path, i);
        if (length == 0) {
            out += hex_escape(static_cast<uint8_t>(path[i]));
            ++i;
            continue;
        }
        if (path[i] == '\\') {
            out += "\\\\";
            ++i;
            continue;
        }
        out.append(path, i, length);
        i += length;
    }
    return out;
}

} // namespace files
