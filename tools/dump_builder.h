// Building a dump from a readable description of its blocks.
#ifndef ZORBEL_OTP_DUMP_BUILDER_H
#define ZORBEL_OTP_DUMP_BUILDER_H

#include <cstdint>
#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

namespace dump {

// The dump a description gives. Files it names are taken relative to base_dir.
// Throws tool::input_error naming the field and the cause.
std::vector<uint8_t> build_dump(const nlohmann::json &description,
                                const std::filesystem::path &base_dir);

} // namespace dump

#endif
