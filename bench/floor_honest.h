// The floor of a format call: what the best hand-written decoder of the image does,
// written for speed from the workstation's reference layout. Each block is checked in
// full (it lies within the lent bytes, its flag is 1, every enabled checksum matches)
// before its first write to the record; checksums add four bytes a step in two 16-bit
// lanes; the decode loops run straight over the words. The pieces are shared by the
// floor alone (c) and by the floor with the library's log calls (g).
#ifndef ZORBEL_BENCH_FLOOR_HONEST_H
#define ZORBEL_BENCH_FLOOR_HONEST_H

#include <cstddef>
#include <cstdint>

#include "s5k3l8_vorn_eeprom.h"

namespace bench {

// The full 32-bit byte sum of image bytes first..last (both included, first <= last).
uint32_t floor_sum(const uint8_t *img, size_t first, size_t last);

// True when bytes 0..last all lie within the count the host lent.
constexpr bool floor_in_image(int32_t count, size_t last)
{
    return count > 0 && last < static_cast<size_t>(count);
}

// The sums of a block as the checks found them, for the log lines of (g).
struct floor_block {
    bool present;   // within the image, flag 1
    bool valid;     // present and every enabled checksum matches
    uint32_t sum;   // the (first) checksum's full sum, when present
    uint32_t sum_2; // PDAF only: the PDCCC sum
};

floor_block check_module_info(const uint8_t *img, int32_t count);
floor_block check_white_balance(const uint8_t *img, int32_t count);
floor_block check_lens_shading(const uint8_t *img, int32_t count);
floor_block check_auto_focus(const uint8_t *img, int32_t count);
floor_block check_pdaf(const uint8_t *img, int32_t count);
floor_block check_dual_camera(const uint8_t *img, int32_t count);

// The record writes of a block found valid, each field once.
void store_white_balance(const uint8_t *img, calibration_record *rec);
void store_lens_shading(const uint8_t *img, calibration_record *rec);
void store_auto_focus(const uint8_t *img, calibration_record *rec);
void store_pdaf(const uint8_t *img, calibration_record *rec);
// The six words the items query leaves after a run that found these blocks valid.
void store_items(bool af_valid, bool wb_valid, bool lsc_valid, calibration_record *rec);

// (c): the argument checks, every block checked then decoded, and the item words. No
// logging, no properties, no file. Returns the error bits, so that nothing is dead code.
uint32_t format_floor(calibration_record *rec);

} // namespace bench

#endif
