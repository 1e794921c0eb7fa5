// White-balance step: three measured colour ratios into the record's float fields;
// the golden-sample ratios are logged only.
#include "otp_steps.h"

#include "../log_line.h"
#include "otp_bytes.h"
#include "otp_checksum.h"
#include "otp_status.h"

namespace otp {
namespace {

constexpr float WB_RATIO_SCALE = 1023.0f; // a stored 1023 is a ratio of 1.0

// There is no clamping, so a stored value above the scale gives a ratio above 1.0: 2046 decodes to
// 2.0, and 0 decodes to 0.0.
float decode_ratio(const uint8_t *img, uint32_t off)
{
    return static_cast<float>(be16(img, off)) / WB_RATIO_SCALE;
}

} // namespace

// Needs a non-null record, since rec is read without a test. Both early returns come before the
// first store, so a rejected block leaves the record's white-balance fields as they were.
void s5k3l8_vorn_eeprom_format_wbdata(calibration_record *rec)
{
    LOG_LINE("<SENSOR><ERROR> %s: %d: Enter\n");
    const uint8_t *img = rec->raw_buffer;
    // The order of the two tests matters: the flag byte is read only once the block is known to
    // lie inside the image.
    if (!block_in_image(rec->raw_num_bytes, WB_BLOCK) ||
        img[WB_FLAG_OFFSET] != BLOCK_FLAG_PRESENT) {
        LOG_LINE("<SENSOR><ERROR> %s: %d: AWB : empty or invalid data\n");
        mark_block_empty(OTP_ERR_AWB, validity_flag::is_wbc);
        return;
    }
    if (!block_sum_matches(img, WB_SUM)) {
        LOG_LINE("<SENSOR><ERROR> %s: %d: AWB data invalid data\n");
        // Unlike the empty case, is_wbc keeps its value from earlier runs, so it stays 1 if a
        // previous image was accepted.
        mark_block_corrupt(OTP_ERR_AWB);
        return;
    }
    mark_block_valid(validity_flag::is_wbc);

    const float r_gr = decode_ratio(img, WB_R_GR_OFFSET);
    LOG_LINE("<SENSOR><ERROR> %s: %d: AWB : r/gr = %f\n", static_cast<double>(r_gr));
    const float b_gb = decode_ratio(img, WB_B_GB_OFFSET);
    LOG_LINE("<SENSOR><ERROR> %s: %d: AWB : b/gb = %f\n", static_cast<double>(b_gb));
    // Stored the other way up from the record's field, hence the reciprocal below: a stored 2046
    // decodes to 2.0 and is kept as 0.5.
    const float gb_gr = decode_ratio(img, WB_GB_GR_OFFSET);
    LOG_LINE("<SENSOR><ERROR> %s: %d: AWB : gb/gr = %f\n", static_cast<double>(gb_gr));
    const float golden_r_gr = decode_ratio(img, WB_GOLDEN_R_GR_OFFSET);
    LOG_LINE("<SENSOR><ERROR> %s: %d: AWB : golden r/gr = %f\n", static_cast<double>(golden_r_gr));
    const float golden_b_gr = decode_ratio(img, WB_GOLDEN_B_GR_OFFSET);
    LOG_LINE("<SENSOR><ERROR> %s: %d: AWB : golden b/gr = %f\n", static_cast<double>(golden_b_gr));
    const float golden_gb_gr = decode_ratio(img, WB_GOLDEN_GB_GR_OFFSET);
    LOG_LINE("<SENSOR><ERROR> %s: %d: AWB : golden gb/gr = %f\n",
             static_cast<double>(golden_gb_gr));

    // The image has one ratio for the whole array, so each element gets the same value.
    for (float &ratio : rec->awb_r_over_gr) {
        ratio = r_gr;
    }
    for (float &ratio : rec->awb_b_over_gb) {
        ratio = b_gb;
    }
    // A Gb/Gr of 0 passes the checksum like any other value and gives +infinity here.
    rec->awb_gr_over_gb = 1.0f / gb_gr;
    LOG_LINE("<SENSOR><ERROR> %s: %d: Exit\n");
}

} // namespace otp
