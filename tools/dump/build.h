// Building a dump from a readable description of its blocks: every block optional (left
// out, it stays erased), its fields named as in the reference layout's field table,
// every checksum computed unless the description sets it, unused bytes 0xFF.
#ifndef ZORBEL_OTP_DUMP_BUILD_H
#define ZORBEL_OTP_DUMP_BUILD_H

#include <cstdint>
#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

namespace dump {

// The version of the description format that describe writes and build reads.
constexpr int DESCRIPTION_SCHEMA_VERSION = 1;

// The dump a description gives. Files it names are taken relative to base_dir.
// Throws cli::input_error naming the field and the cause.
std::vector<uint8_t> build_dump(const nlohmann::json &description,
                                const std::filesystem::path &base_dir);

} // namespace dump

#endif
