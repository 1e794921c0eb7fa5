// The library-wide calibration status: validity flags and the error mask, kept for
// as long as the library stays loaded. Only these functions change it.
#ifndef ZORBEL_OTP_STATUS_H
#define ZORBEL_OTP_STATUS_H

#include <cstdint>

namespace otp {

struct calibration_status {
    uint8_t is_wbc;
    uint8_t is_afc;
    uint8_t is_lsc;
    uint32_t otp_error_mask;
};

// Error bits, one per block. They do not follow the order in which the steps run.
constexpr uint32_t OTP_ERR_MODULE_INFO = 0x01;
constexpr uint32_t OTP_ERR_AWB = 0x02;
constexpr uint32_t OTP_ERR_AF = 0x04;
constexpr uint32_t OTP_ERR_PDAF = 0x08;
constexpr uint32_t OTP_ERR_LSC = 0x10;
constexpr uint32_t OTP_ERR_DUALCAM = 0x20;

// Which validity flag a block owns; module info, PDAF and dual camera own none.
enum class validity_flag { none, is_wbc, is_afc, is_lsc };

// Flag byte not 1, or the block not wholly in the image: bit added, flag set to 0.
void mark_block_empty(uint32_t error_bit, validity_flag flag);
// Flag byte 1 but the checksum failed: bit added, flag left as it was.
void mark_block_corrupt(uint32_t error_bit);
// Block accepted: flag set to 1, no bit touched.
void mark_block_valid(validity_flag flag);

calibration_status current_calibration_status();

} // namespace otp

#endif
