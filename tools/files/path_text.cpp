// Escaping the bytes of a path that are not UTF-8, and the control bytes of a name or
// an input that a line shows.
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

std::string hex_escape(uint8_t byte)
{
    char text[5];
    std::snprintf(text, sizeof text, "\\x%02x", byte);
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
        const std::string escape = length == 1 ? c_escape(byte, quotes) : std::string();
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
        plain = length != 0 && !(length == 1 && is_control(static_cast<uint8_t>(path[i])));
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
    // ASCII, as most paths are, is valid UTF-8 byte by byte: nothing to escape.
    if (std::all_of(path.begin(), path.end(),
                    [](char c) { return static_cast<uint8_t>(c) < 0x80; })) {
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
        out.append(path, i, length);
        i += length;
    }
    return out;
}

} // namespace files
