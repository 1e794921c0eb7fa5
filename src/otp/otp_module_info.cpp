// Module-info step: checks the identity and date block and logs it; nothing of it
// reaches the record.
#include "otp_steps.h"

#include "../log_line.h"
#include "otp_bytes.h"
#include "otp_checksum.h"
#include "otp_status.h"

namespace otp {

void s5k3l8_vorn_eeprom_get_module_info(const calibration_record *rec)
{
    LOG_LINE("<SENSOR><ERROR> %s: %d: Enter\n");
    const uint8_t *img = rec->raw_buffer;
    if (!block_in_image(rec->raw_num_bytes, MODULE_INFO_BLOCK) ||
        img[MODULE_INFO_FLAG_OFFSET] != BLOCK_FLAG_PRESENT) {
        LOG_LINE("<SENSOR><ERROR> %s: %d: empty module info!\n");
        mark_block_empty(OTP_ERR_MODULE_INFO, validity_flag::none);
        return;
    }
    if (!block_sum_matches(img, MODULE_INFO_SUM)) {
        LOG_LINE("<SENSOR><ERROR> %s: %d: MODULE_INFO data invalid data\n");
        mark_block_corrupt(OTP_ERR_MODULE_INFO);
        return;
    }
    LOG_LINE(
        "<SENSOR><ERROR> %s: %d: Module ID : 0x%x. Lens ID: 0x%x. VCM ID: 0x%x. OIS Verdor ID: 0x%x\n",
        unsigned{img[MODULE_ID_OFFSET]}, unsigned{img[MODULE_LENS_ID_OFFSET]},
        unsigned{img[MODULE_VCM_ID_OFFSET]}, unsigned{img[MODULE_OIS_VENDOR_ID_OFFSET]});
    // The year byte holds the last two digits and prints after "20" without zero fill.
    LOG_LINE("<SENSOR><ERROR> %s: %d: Y/M/D : 20%d/%d/%d\n", int{img[MODULE_YEAR_OFFSET]},
             int{img[MODULE_MONTH_OFFSET]}, int{img[MODULE_DAY_OFFSET]});
    LOG_LINE("<SENSOR><ERROR> %s: %d: Exit\n");
}

} // namespace otp
