// The stored values of a block the library found corrupt: decoded by the tool from
// the dump with its own layout, never by the library, and shown as unverified, since
// the checksum that should vouch for them failed.
#ifndef ZORBEL_OTP_UNVERIFIED_VALUES_H
#define ZORBEL_OTP_UNVERIFIED_VALUES_H

#include <cstdint>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "reference_layout.h"

namespace inspection {

// The block's values as the image stores them; img holds the block whole.
nlohmann::json unverified_values(const hostemu::block_layout &block, std::span<const uint8_t> img);

} // namespace inspection

namespace reports {

// One line per described block that carries unverified values; empty when none.
std::string unverified_lines(const nlohmann::json &run);

} // namespace reports

#endif
