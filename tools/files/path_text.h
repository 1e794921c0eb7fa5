// A file name as text: for the JSON document and the CSV (a path is bytes, JSON text is
// UTF-8), for a line a person reads (one name, one field, whatever bytes it holds), and
// a piece of an input quoted in a message.
#ifndef ZORBEL_OTP_FILES_PATH_TEXT_H
#define ZORBEL_OTP_FILES_PATH_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

namespace files {

// The path unchanged where it is valid UTF-8; each byte that belongs to no valid
// sequence becomes the four characters \xHH (hex, lower case), so the name stays
// recognisable.
std::string path_text(const std::string &path);

// The name as a line shows it: unchanged where it is UTF-8 without control bytes;
// else in double quotes with C escapes (\n, \t, \r, \\, \", and \xHH for every
// other control byte and every byte that is not UTF-8), so that it stays one field of
// its line.
std::string shown_name(const std::string &path);

// At most this many characters of an input are quoted in a message.
constexpr size_t EXCERPT_CHARACTERS_MAX = 80;
// A piece of an input for a message: escaped as shown_name escapes (but for double
// quotes, and without quotes around it), and cut after EXCERPT_CHARACTERS_MAX
// characters with "...".
std::string excerpt(std::string_view text);

} // namespace files

#endif
