/* The host header used from C, as a C host includes it: its layout checks hold there
 * too. Compiled into the test program; nothing to run. */
#include "s5k3l8_vorn_eeprom.h"

size_t calibration_record_size_from_c(void);

size_t calibration_record_size_from_c(void)
{
    return sizeof(struct calibration_record);
}
