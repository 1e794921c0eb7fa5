// The calibration items query: which calibrations the last formatting found valid.
#include "s5k3l8_vorn_eeprom.h"

#include "../export.h"
#include "../log_line.h"
#include "../otp/otp_status.h"

namespace {

// Item words of the record: this module never provides the kinds of words 0, 4, 5.
constexpr size_t ITEM_WORD_AFC = 1;
constexpr size_t ITEM_WORD_WBC = 2;
constexpr size_t ITEM_WORD_LSC = 3;

} // namespace

ZORBEL_EXPORT void s5k3l8_vorn_eeprom_get_calibration_items(calibration_record *rec)
{
    if (rec == nullptr) {
        LOG_LINE("<SENSOR><ERROR> %s: %d: failed NULL pointer detected ctrl\n");
        return;
    }
    const otp::calibration_status status = otp::current_calibration_status();
    for (uint32_t &word : rec->calibration_items) {
        word = 0;
    }
    rec->calibration_items[ITEM_WORD_AFC] = status.is_afc;
    rec->calibration_items[ITEM_WORD_WBC] = status.is_wbc;
    rec->calibration_items[ITEM_WORD_LSC] = status.is_lsc;
    // The log names white balance first; the record holds auto focus first.
    LOG_LINE(
        "<SENSOR><ERROR> %s: %d: is_wbc:%d,is_afc:%d,is_lsc:%d,is_dpc:%d,is_insensor:%d,  is_ois:%d\n",
        int{status.is_wbc}, int{status.is_afc}, int{status.is_lsc}, 0, 0, 0);
}
