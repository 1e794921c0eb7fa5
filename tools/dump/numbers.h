// The numbers of a description: each checked against its key's range, so that no number,
// however large, is taken for another.
#ifndef ZORBEL_OTP_DUMP_NUMBERS_H
#define ZORBEL_OTP_DUMP_NUMBERS_H

#include <string>

#include <nlohmann/json.hpp>

namespace dump {

// A whole number within lo..hi; cli::input_error names where and why not.
long whole_number(const nlohmann::json &v, const std::string &where, long lo, long hi);

[[noreturn]] void refuse(const std::string &where, const std::string &why);

} // namespace dump

#endif
