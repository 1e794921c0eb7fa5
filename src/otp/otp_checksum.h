// The block checksum shared by every block step.
#ifndef ZORBEL_OTP_CHECKSUM_H
#define ZORBEL_OTP_CHECKSUM_H

#include <cstdint>

#include "otp_layout.h"

namespace otp {

// Sums bytes first..last of img (none when first > last) and compares the low 8 bits
// with the byte at position: 1 on a match, 0 otherwise. It does not bound its reads:
// the caller has checked that the block lies in the image.
int s5k3l8_vorn_checksum(const uint8_t *img, uint32_t first, uint32_t last, uint32_t position);

inline bool block_sum_matches(const uint8_t *img, sum_range sum)
{
    return s5k3l8_vorn_checksum(img, sum.first, sum.last, sum.sum_offset) == 1;
}

} // namespace otp

#endif
