// The least work a format call needs: one plain pass over the image bytes the library
// reads, and one write of every record byte the library writes.
#ifndef ZORBEL_BENCH_FORMAT_FLOOR_H
#define ZORBEL_BENCH_FORMAT_FLOOR_H

#include <cstdint>

#include "s5k3l8_vorn_eeprom.h"

namespace bench {

// Reads each of image bytes 0..4855 once, less the two gaps no step reads (9..11,
// 21..24), adding each into its block's sum as it goes, and writes the white-balance
// ratios, the auto-focus fields, the four lens-shading tables, the PDAF fields with
// both maps (221 entries decoded, the rest of the 475 cleared), the coefficients and
// the six item words once each. No logging, no properties, no file. Returns a bit per
// block whose flag is not 1 or whose stored sum differs, so that nothing is dead code.
uint32_t format_floor(const uint8_t *img, calibration_record *rec);

} // namespace bench

#endif
