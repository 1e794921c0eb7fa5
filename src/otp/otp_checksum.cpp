// The block checksum: an unsigned byte sum over an inclusive range, compared modulo
// 256 with the stored byte, every step of it logged.
#include "otp_checksum.h"

#include <algorithm>
#include <cstddef>

#include "../log_line.h"

namespace otp {
namespace {

// Bytes a 16-bit run sum takes without overflow: 256 * 255 = 65280.
constexpr size_t CHECKSUM_RUN_COUNT = 256;

} // namespace

int s5k3l8_vorn_checksum(const uint8_t *img, uint32_t first, uint32_t last, uint32_t position)
{
    LOG_LINE("<SENSOR><ERROR> %s: %d: Enter\n");
    // Summed in runs of at most CHECKSUM_RUN_COUNT bytes in 16 bits, the runs then added
    // up: the same total, but the compiler can add many bytes a step. Callers pass
    // offsets below 4856.
    uint32_t sum = 0;
    for (size_t i = first; i <= last;) {
        const size_t run_count = std::min<size_t>(size_t{last} - i + 1, CHECKSUM_RUN_COUNT);
        uint16_t run_sum = 0;
        for (size_t k = 0; k < run_count; ++k) {
            run_sum = static_cast<uint16_t>(run_sum + img[i + k]);
        }
        sum += run_sum;
        i += run_count;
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
