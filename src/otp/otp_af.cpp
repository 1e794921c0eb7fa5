// Auto-focus step: the macro and infinity actuator codes, the start code and the two
// focus margins.
#include "otp_steps.h"

#include "../log_line.h"
#include "otp_bytes.h"
#include "otp_checksum.h"
#include "otp_status.h"

namespace otp {
namespace {

constexpr float AF_MARGIN_FACTOR = 0.0f; // k of the infinity-margin rule
constexpr float AF_MACRO_MARGIN = 0.15f;

// The margin stays at negative zero unless the infinity code, moved by k spans
// towards macro, is below 0; with k = 0 that is exactly a negative infinity code.
float infinity_margin(int16_t infinity, int16_t macro)
{
    const int span = int{macro} - int{infinity}; // -65535..65535, exact in a float
    const float span_f = static_cast<float>(span);
    const float infinity_f = static_cast<float>(infinity);
    const float moved = infinity_f - span_f * AF_MARGIN_FACTOR;
    if (moved < 0.0f) {
        return AF_MARGIN_FACTOR - infinity_f / span_f; // a span of 0 gives an infinity
    }
    return -0.0f;
}

} // namespace

void s5k3l8_vorn_eeprom_format_afdata(calibration_record *rec)
{
    LOG_LINE("<SENSOR><ERROR> %s: %d: Enter\n");
    const uint8_t *img = rec->raw_buffer;
    if (!block_in_image(rec->raw_num_bytes, AF_BLOCK) ||
        img[AF_FLAG_OFFSET] != BLOCK_FLAG_PRESENT) {
        LOG_LINE("<SENSOR><ERROR> %s: %d: AF : empty or invalid data\n");
        mark_block_empty(OTP_ERR_AF, validity_flag::is_afc);
        return;
    }
    if (!block_sum_matches(img, AF_SUM)) {
        LOG_LINE("<SENSOR><ERROR> %s: %d: AF data invalid data\n");
        mark_block_corrupt(OTP_ERR_AF);
        return;
    }
    mark_block_valid(validity_flag::is_afc);

    const int16_t macro = be16_signed(img, AF_MACRO_OFFSET);
    const int16_t infinity = be16_signed(img, AF_INFINITY_OFFSET);
    rec->af_macro_dac = macro;
    rec->af_infinity_dac = infinity;
    LOG_LINE("<SENSOR><ERROR> %s: %d: AF OTP macro=%d, infinity=%d\n", int{macro}, int{infinity});
    rec->af_infinity_margin = infinity_margin(infinity, macro);
    rec->af_macro_margin = AF_MACRO_MARGIN;
    rec->af_starting_dac = infinity;
    LOG_LINE("<SENSOR><ERROR> %s: %d: Exit\n");
}

} // namespace otp
