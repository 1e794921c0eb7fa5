// The format operation: argument checks, the block steps in their fixed order, and
// the publication of the OTP status through the two persistent properties.
#include "s5k3l8_vorn_eeprom.h"

#include <cstring>

#include "../export.h"
#include "../log_line.h"
#include "otp_layout.h"
#include "otp_status.h"
#include "otp_steps.h"
#include "otp_text.h"

extern "C" int property_set(const char *key, const char *value);

namespace {
constexpr const char OTP_STATUS_PROPERTY[] = "persist.camera.otp.main.status";
constexpr const char OTP_STATUS_VALUE_PROPERTY[] = "persist.camera.otp.main.status.value";
constexpr const char OTP_STATUS_OK[] = "ok";
constexpr const char OTP_STATUS_FAIL[] = "fail";
constexpr size_t STATUS_VALUE_TEXT_SIZE = 92;
// Publishes "fail" and the mask (below the format operation).
void publish_failure(uint32_t mask);
} // namespace

ZORBEL_EXPORT void s5k3l8_vorn_eeprom_format_calibration_data(calibration_record *rec)
{
    LOG_LINE("<SENSOR><ERROR> %s: %d: Enter\n");
    if (rec == nullptr) {
        LOG_LINE("<SENSOR><ERROR> %s: %d: failed NULL pointer detected ctrl\n");
        return;
    }
    LOG_LINE("%s:%d,Total bytes in OTP buffer: %d\n", rec->raw_num_bytes);
    if (rec->raw_buffer == nullptr || rec->raw_num_bytes == 0) {
        LOG_LINE("<SENSOR><ERROR> %s: %d: failed: Buff pointer %p buffer size %d\n",
                 static_cast<const void *>(rec->raw_buffer), rec->raw_num_bytes);
        return;
    }
    // A short image still runs every step; the blocks it does not hold count as empty.
    if (rec->raw_num_bytes < static_cast<int32_t>(otp::OTP_USED_SIZE)) {
        LOG_LINE("<SENSOR><ERROR> %s: %d: OTP buffer short: %d bytes, %d needed\n",
                 rec->raw_num_bytes, static_cast<int>(otp::OTP_USED_SIZE));
    }

    otp::s5k3l8_vorn_eeprom_get_module_info(rec);
    otp::s5k3l8_vorn_eeprom_format_wbdata(rec);
    s5k3l8_vorn_eeprom_format_lensshading(rec);
    otp::s5k3l8_vorn_eeprom_format_afdata(rec);
    otp::s5k3l8_vorn_eeprom_format_pdafgain(rec);
    otp::s5k3l8_vorn_eeprom_format_arcsoft(rec);

    // "ok" needs a mask still 0 after every run of this loaded library. A successful
    // run leaves the value property alone, so it keeps the mask of the last failure.
    // property_set's result is not looked at: there is no one to report it to.
    const uint32_t mask = otp::current_calibration_status().otp_error_mask;
    if (mask == 0) {
        (void)property_set(OTP_STATUS_PROPERTY, OTP_STATUS_OK);
        return;
    }
    // The value's text, the mask in decimal as "%d" prints it (at most 63), is put
    // together out of line, so that its buffer is on the stack only then, not under the
    // block steps: their deepest path, through the dual-camera step and its checksum, is
    // the deepest of a format call. "fail" and the text go out before the line that says
    // so.
    publish_failure(mask);
    LOG_LINE("<SENSOR><ERROR> %s: %d: failed. OTP ERROR. 0x%x\n", mask);
}

namespace {

// "fail" and the mask's text, in the two properties.
__attribute__((noinline)) void publish_failure(uint32_t mask)
{
    char value_text[STATUS_VALUE_TEXT_SIZE];
    std::memset(value_text, 0, sizeof value_text);
    otp::text_buffer value = {value_text, sizeof value_text, 0};
    otp::append_decimal(value, mask);
    (void)property_set(OTP_STATUS_PROPERTY, OTP_STATUS_FAIL);
    (void)property_set(OTP_STATUS_VALUE_PROPERTY, value_text);
}

} // namespace
