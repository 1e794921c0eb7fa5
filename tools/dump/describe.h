// describe: from a dump back to a description, the one from which build gives the same
// bytes.
#ifndef ZORBEL_OTP_DUMP_DESCRIBE_H
#define ZORBEL_OTP_DUMP_DESCRIBE_H

#include <cstdint>
#include <span>

#include <nlohmann/json.hpp>

namespace dump {

// Named fields wherever the bytes have a meaning, generators for meshes that one
// gives exactly, and "raw" runs for the bytes no field sets (the auto-focus bytes
// nothing decodes, unused space, a blob that is not one fill). A dump of up to 4954
// bytes; a longer one throws cli::input_error.
nlohmann::json describe_dump(std::span<const uint8_t> dump);

} // namespace dump

#endif
