/* Stand-in for the host's calibration utility library. The host applies a decoded
 * record with these; the calibration library only hands out their addresses. */
#ifndef ZORBEL_EEPROM_UTIL_H
#define ZORBEL_EEPROM_UTIL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Each takes the host's own context and returns 0; the stand-in does nothing. */
int eeprom_autofocus_calibration(void *host_context);
int eeprom_whitebalance_calibration(void *host_context);
int eeprom_lensshading_calibration(void *host_context);

#ifdef __cplusplus
}
#endif

#endif
