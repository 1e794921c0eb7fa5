// What the library must have made of one input, worked out from the workstation's
// reference layout alone, and the check of a run against it: the published status,
// every byte of the record, and the export file.
#ifndef ZORBEL_FUZZ_REFERENCE_CHECK_H
#define ZORBEL_FUZZ_REFERENCE_CHECK_H

#include <cstdint>
#include <span>
#include <string>

#include "s5k3l8_vorn_eeprom.h"

namespace fuzz {

// The library's view of an image lent with this count: count bytes from buffer (none
// when it is negative or buffer is null), the call accepted unless buffer is null or
// count is 0.
struct lent_view {
    const uint8_t *buffer;
    int32_t count;
};

// Checks one run from a fresh library state on a sentinel-filled record: the format
// operation, the items query, the lens-shading operation and the items query again.
// The export file is export_path; it was absent before the run. Traps, saying what
// differs, when the run did anything else than the reference says.
void check_against_reference(const lent_view &lent, const calibration_record &rec,
                             const std::string &export_path);

} // namespace fuzz

#endif
