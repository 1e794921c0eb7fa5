// A description file as build reads it: bounded in size and depth, its keys checked,
// and built on the bases it names.
#ifndef ZORBEL_OTP_DUMP_DESCRIPTION_H
#define ZORBEL_OTP_DUMP_DESCRIPTION_H

#include <string>

#include <nlohmann/json.hpp>

namespace dump {

// The description a file gives: its own members over its base's, member by member,
// the chain read first (at most 8 bases deep), then merged from its far end.
// cli::input_error names the file and the cause.
nlohmann::json load_description(const std::string &path);

} // namespace dump

#endif
