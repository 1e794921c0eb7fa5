// The block checksum: an unsigned byte sum over an inclusive range, compared modulo
// 256 with the stored byte, every step of it logged.
#include "otp_checksum.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "../log_line.h"

namespace otp {
namespace {

// Bytes 1 and 3 of a 32-bit word, as two 16-bit lanes. The words added whole, less
// these lanes moved up a byte, leave bytes 0 and 2 in two lanes as well.
constexpr uint32_t ODD_BYTE_LANES = 0x00FF00FFu;
constexpr size_t SUM_WORD_SIZE = sizeof(uint32_t);
constexpr size_t SUM_RUN_WORDS = 64; // a lane takes at most 255 a word: far below 65536
// The image is unaligned: a word is copied, never loaded; a byte sum ignores byte order.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the two sums of the same words
inline void add_word(const uint8_t *p, uint32_t &words, uint32_t &odd)
{
    uint32_t w = 0;
    std::memcpy(&w, p, sizeof w);
    words += w;
    odd += (w >> 8) & ODD_BYTE_LANES;
}
// The byte sum of count bytes from p: whole runs of words in a loop of a fixed count, the
// only kind gcc adds with NEON, the last words four between branches, then the bytes.
uint32_t byte_sum(const uint8_t *p, size_t count)
{
    uint32_t sum = 0;
    while (count >= SUM_WORD_SIZE) {
        const size_t run_words = std::min(count / SUM_WORD_SIZE, SUM_RUN_WORDS);
        uint32_t words = 0;
        uint32_t odd = 0;
        if (run_words == SUM_RUN_WORDS) {
            for (size_t k = 0; k < SUM_RUN_WORDS; ++k, p += SUM_WORD_SIZE) {
                add_word(p, words, odd);
            }
        } else {
#pragma GCC unroll 4
            for (size_t k = 0; k < run_words; ++k, p += SUM_WORD_SIZE) {
                add_word(p, words, odd);
            }
        }
        const uint32_t even = words - (odd << 8);
        sum += (even & 0xFFFFu) + (even >> 16) + (odd & 0xFFFFu) + (odd >> 16);
        count -= run_words * SUM_WORD_SIZE;
    }
    for (; count > 0; --count) {
        sum += *p++;
    }
    return sum;
}

} // namespace

int s5k3l8_vorn_checksum(const uint8_t *img, uint32_t first, uint32_t last, uint32_t position)
{
    LOG_LINE("<SENSOR><ERROR> %s: %d: Enter\n");
    // Callers pass offsets below 4856; first > last sums nothing.
    const size_t count = last >= first ? static_cast<size_t>(last - first) + 1 : 0;
    const uint32_t sum = byte_sum(img + first, count);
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
