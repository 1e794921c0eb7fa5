// Building a dump from a readable description of its blocks.
#ifndef ZORBEL_OTP_DUMP_BUILDER_H
#define ZORBEL_OTP_DUMP_BUILDER_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace dump {

// The dump a description gives. Files it names are taken relative to base_dir.
// Throws tool::input_error naming the field and the cause.
std::vector<uint8_t> build_dump(const nlohmann::json &description,
                                const std::filesystem::path &base_dir);

// The version of the description format that describe writes and build reads.
constexpr int DESCRIPTION_SCHEMA_VERSION = 1;

// Throws tool::input_error naming the path of the first key a description may not
// hold ("white_balance.flagg").
void check_known_keys(const nlohmann::json &description);

// The 221 cells of a mesh description (values or a generator).
std::vector<uint16_t> mesh_cells(const nlohmann::json &mesh, const std::string &where);

} // namespace dump

#endif
