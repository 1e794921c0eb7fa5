// The keys a description may hold: its own (schema_version, base, size, raw), each
// block's under the block's key, and within a block the fields of the field table by
// name. Anything else is a misspelling that would leave a block erased or a byte as
// built, and is refused naming its path.
#ifndef ZORBEL_OTP_DUMP_DESCRIPTION_KEYS_H
#define ZORBEL_OTP_DUMP_DESCRIPTION_KEYS_H

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "reference_fields.h"
#include "reference_layout.h"

namespace dump {

constexpr const char SCHEMA_VERSION_KEY[] = "schema_version";
constexpr const char BASE_KEY[] = "base"; // a description beside it to start from
constexpr const char SIZE_KEY[] = "size"; // bytes of the dump, cut short
constexpr const char RAW_KEY[] = "raw";   // bytes no field sets; a ratio's stored word
// A byte array (the dual-camera blob) is described by one of these, never by its name.
constexpr const char FILL_KEY[] = "fill"; // every byte the same
constexpr const char FILE_KEY[] = "file"; // a file beside the description

// The keys a description may hold at its top: its own, then each block's.
std::vector<std::string> top_keys();
// A block's keys: its stored fields by the first part of their names, a byte array's
// fill and file.
std::vector<std::string> block_keys(const hostemu::block_layout &b);
// The keys of a nested object of a block ("pdccc"): the rest of the names of the fields
// inside it.
std::vector<std::string> nested_keys(const hostemu::block_layout &b, const std::string &outer);

// Throws cli::input_error naming the path of the first key a description may not hold
// ("white_balance.flagg").
void check_known_keys(const nlohmann::json &description);
// The same for one object: every key one of keys.
void check_keys(const nlohmann::json &obj, const std::string &where,
                const std::vector<std::string> &keys);

// A block's section of a description; null when left out. cli::input_error when it is
// not an object.
const nlohmann::json *section(const nlohmann::json &description, const hostemu::block_layout &b);
// A field's member in its block's section (a dot in its name nests); null when absent.
const nlohmann::json *member(const nlohmann::json &section, const hostemu::dump_field &f);

} // namespace dump

#endif
