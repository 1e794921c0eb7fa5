// A file name as text: for the JSON document and the CSV (a path is bytes, JSON text is
// UTF-8), for a line a person reads (one name, one field, whatever bytes it holds), and
// a piece of an input quoted in a message. No two names give the same text.
#ifndef ZORBEL_OTP_FILES_PATH_TEXT_H
#define ZORBEL_OTP_FILES_PATH_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

namespace files {

// The path unchanged where it is valid UTF-8 without a backslash; each byte that
// belongs to no valid sequence becomes the four characters \xHH (hex, lower case), and
// a backslash the two characters \\, so the name stays recognisable and a name that
// holds "\xff" is told from one that holds the byte 0xFF.
std::string path_text(const std::string &path);

// The name as a line shows it: unchanged where it is UTF-8 without a control byte, a
// backslash or an invisible character; else in double quotes with C escapes (\n, \t,
// \r, \\, \", \xHH for every other control byte and every byte that is not UTF-8, and
// \uHHHH for the invisible characters: the C1 controls U+0080..U+009F, U+200B..U+200F,
// the line and paragraph separators U+2028 and U+2029, the bidirectional controls
// U+202A..U+202E and U+2066..U+2069, and U+FEFF), so that it stays one field of its
// line, shows in the order of its bytes, and no two names show alike.
std::string shown_name(const std::string &path);

// At most this many characters of an input are quoted in a message.
constexpr size_t EXCERPT_CHARACTERS_MAX = 80;
// A piece of an input for a message: escaped as shown_name escapes (but for double
// quotes, and without quotes around it), and cut after EXCERPT_CHARACTERS_MAX
// characters with "...".
std::string excerpt(std::string_view text);

} // namespace files

#endif
