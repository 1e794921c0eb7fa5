// The block checksum: an unsigned byte sum over an inclusive range, compared modulo
// 256 with the stored byte, every step of it logged.
#include "otp_checksum.h"

#include "../log_line.h"

namespace otp {

int s5k3l8_vorn_checksum(const uint8_t *img, uint32_t first, uint32_t last, uint32_t position)
{
    LOG_LINE("<SENSOR><ERROR> %s: %d: Enter\n");
    uint32_t sum = 0;
    for (uint32_t i = first; i <= last; ++i) { // callers pass offsets below 4856
        sum += img[i];
    }
    const uint8_t stored = img[position];
    LOG_LINE("<SENSOR><ERROR> %s: %d: s5k3l8_Checksum, 0x%x~0x%x sum:%d, pos:%d, buf: %d\n", first,
             last, static_cast<int>(sum), static_cast<int>(position), static_cast<int>(stored));
    int result = 0;
    if (stored == (sum & 0xFFu)) {
        LOG_LINE("<SENSOR><ERROR> %s: %d: s5k3l8_eeprom_Checksum good\n");
        result = 1;
    } else {
        LOG_LINE("<SENSOR><ERROR> %s: %d: s5k3l8_eeprom_Checksum faild\n");
    }
    LOG_LINE("<SENSOR><ERROR> %s: %d: Exit\n");
    return result;
}

} // namespace otp
