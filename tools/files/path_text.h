// A file name as text for the JSON document: a path is bytes, and JSON text is UTF-8.
#ifndef ZORBEL_OTP_FILES_PATH_TEXT_H
#define ZORBEL_OTP_FILES_PATH_TEXT_H

#include <string>

namespace files {

// The path unchanged where it is valid UTF-8; each byte that belongs to no valid
// sequence becomes the four characters \xHH (hex, lower case), so the name stays
// recognisable.
std::string path_text(const std::string &path);

} // namespace files

#endif
