// The block steps the formatting driver runs, in its order. Each reads the image
// afresh from the record and reports only through the record, the status and the log.
#ifndef ZORBEL_OTP_STEPS_H
#define ZORBEL_OTP_STEPS_H

#include "s5k3l8_vorn_eeprom.h"

namespace otp {

void s5k3l8_vorn_eeprom_get_module_info(const calibration_record *rec);
void s5k3l8_vorn_eeprom_format_wbdata(calibration_record *rec);
// Lens shading runs here, through the exported s5k3l8_vorn_eeprom_format_lensshading.
void s5k3l8_vorn_eeprom_format_afdata(calibration_record *rec);
void s5k3l8_vorn_eeprom_format_pdafgain(calibration_record *rec);
void s5k3l8_vorn_eeprom_format_arcsoft(const calibration_record *rec);

} // namespace otp

#endif
