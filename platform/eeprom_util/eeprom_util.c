/* Stand-in for the host's calibration utilities: they exist so that the library's
 * table resolves, and do nothing. */
#include "eeprom_util.h"

int eeprom_autofocus_calibration(void *host_context)
{
    (void)host_context;
    return 0;
}

int eeprom_whitebalance_calibration(void *host_context)
{
    (void)host_context;
    return 0;
}

int eeprom_lensshading_calibration(void *host_context)
{
    (void)host_context;
    return 0;
}
