// Reading a JSON file the user wrote (a description, a limits file) strictly: bounded in
// size and depth, each key given once, every number within what a double holds, and
// nothing but white space after the value. Every error names the file and, where it
// has one, the key ("white_balance.r_gr", "raw[0].offset"), quoting at most 80
// characters of the input.
#ifndef ZORBEL_OTP_FILES_JSON_FILE_H
#define ZORBEL_OTP_FILES_JSON_FILE_H

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

namespace files {

struct json_limits {
    size_t bytes_max;
    int depth_max;    // levels of arrays and objects
    const char *kind; // what the file is, for messages: "description", "limits file"
};

// cli::input_error names the file and the cause. text, if given, gets the file's bytes
// as read.
nlohmann::json read_json_file(const std::string &path, const json_limits &limits,
                              std::string *text = nullptr);

// The same for text already read; where names it in messages. Tested on its own.
nlohmann::json parse_json_text(std::string_view text, const std::string &where,
                               const json_limits &limits);

} // namespace files

#endif
