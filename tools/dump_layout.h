// The EEPROM dump as the tool sees it: where each block lies, where its flag and
// checksum bytes sit, and the byte-sum arithmetic, kept apart from the library's own
// code so that the tool can check what the library decided.
#ifndef ZORBEL_OTP_DUMP_LAYOUT_H
#define ZORBEL_OTP_DUMP_LAYOUT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dump {

constexpr size_t DUMP_SIZE = 4954; // bytes the module's EEPROM holds
constexpr size_t MESH_ROWS = 13;
constexpr size_t MESH_COLS = 17;
constexpr size_t MESH_COUNT = MESH_ROWS * MESH_COLS; // cells of a mesh or gain map
constexpr size_t MESH_SIZE = MESH_COUNT * 2;         // 2 bytes a cell, big-endian
constexpr uint8_t ERASED_BYTE = 0xFF;
constexpr uint8_t FLAG_PRESENT = 1;

// Field offsets, bytes from dump byte 0; words are 16-bit big-endian.
constexpr size_t MODULE_FLAG_OFFSET = 0;
constexpr size_t MODULE_ID_OFFSET = 1;
constexpr size_t LENS_ID_OFFSET = 2;
constexpr size_t VCM_ID_OFFSET = 3;
constexpr size_t OIS_VENDOR_ID_OFFSET = 4;
constexpr size_t YEAR_OFFSET = 5; // last two digits
constexpr size_t MONTH_OFFSET = 6;
constexpr size_t DAY_OFFSET = 7;
constexpr size_t MODULE_SUM_OFFSET = 8;

constexpr size_t AF_FLAG_OFFSET = 12;
constexpr size_t AF_INFINITY_OFFSET = 14; // signed word
constexpr size_t AF_MACRO_OFFSET = 16;    // signed word
constexpr size_t AF_SUM_OFFSET = 20;

constexpr size_t WB_FLAG_OFFSET = 25;
constexpr size_t WB_R_GR_OFFSET = 26; // six words, each a ratio times 1023
constexpr size_t WB_B_GB_OFFSET = 28;
constexpr size_t WB_GB_GR_OFFSET = 30;
constexpr size_t WB_GOLDEN_R_GR_OFFSET = 32;
constexpr size_t WB_GOLDEN_B_GR_OFFSET = 34;
constexpr size_t WB_GOLDEN_GB_GR_OFFSET = 36;
constexpr size_t WB_SUM_OFFSET = 38;
constexpr double WB_RATIO_SCALE = 1023.0;

constexpr size_t LSC_FLAG_OFFSET = 39;
constexpr size_t LSC_MESH_OFFSETS[4] = {40, 40 + MESH_SIZE, 40 + 2 * MESH_SIZE,
                                        40 + 3 * MESH_SIZE}; // R, Gr, Gb, B
constexpr size_t LSC_SUM_OFFSET = 40 + 4 * MESH_SIZE;        // 1808

constexpr size_t PDAF_FLAG_OFFSET = 1809;
constexpr size_t PDAF_VERSION_OFFSET = 1810;
constexpr size_t PDAF_MAP_WIDTH_OFFSET = 1812;
constexpr size_t PDAF_MAP_HEIGHT_OFFSET = 1814;
constexpr size_t PDAF_LEFT_OFFSET = 1816;
constexpr size_t PDAF_RIGHT_OFFSET = PDAF_LEFT_OFFSET + MESH_SIZE;      // 2258
constexpr size_t PDCCC_Q_FORMAT_OFFSET = PDAF_RIGHT_OFFSET + MESH_SIZE; // 2700
constexpr size_t PDCCC_WIDTH_OFFSET = 2702;
constexpr size_t PDCCC_HEIGHT_OFFSET = 2704;
constexpr size_t PDCCC_COEFF_OFFSET = 2706;
constexpr size_t PDCCC_COEFF_COUNT = 48; // signed words
constexpr size_t PDAF_GAIN_SUM_ENABLE_OFFSET = PDCCC_COEFF_OFFSET + PDCCC_COEFF_COUNT * 2;
constexpr size_t PDAF_GAIN_SUM_OFFSET = 2803;
constexpr size_t PDCCC_SUM_ENABLE_OFFSET = 2804;
constexpr size_t PDCCC_SUM_OFFSET = 2805;

constexpr size_t DUALCAM_FLAG_OFFSET = 2806;
constexpr size_t DUALCAM_BLOB_OFFSET = 2807;
constexpr size_t DUALCAM_BLOB_SIZE = 2048;
constexpr size_t DUALCAM_SUM_OFFSET = DUALCAM_BLOB_OFFSET + DUALCAM_BLOB_SIZE; // 4855

static_assert(LSC_SUM_OFFSET == 1808 && PDCCC_Q_FORMAT_OFFSET == 2700);
static_assert(PDAF_GAIN_SUM_ENABLE_OFFSET == 2802 && DUALCAM_SUM_OFFSET == 4855);

// One checksum: bytes first..last (both included) summed, the low 8 bits compared
// with the byte at sum_offset. An enable_offset marks a checksum that counts only
// when that byte is 1.
struct checksum_span {
    const char *name;
    size_t first;
    size_t last;
    size_t sum_offset;
    std::optional<size_t> enable_offset;
};

// One block: its flag byte, its extent, its checksums, its error bit in the status
// mask and the log lines with which the library reports it empty or corrupt.
struct block_layout {
    const char *key;   // short name used in the JSON and the description
    const char *title; // name for people
    size_t flag_offset;
    size_t first;
    size_t last;
    uint32_t error_bit;
    const char *empty_line;
    const char *corrupt_line;
    std::vector<checksum_span> checksums;
};

const std::vector<block_layout> &blocks();
const block_layout &block(const std::string &key);

// Low 8 bits of the byte sum of span.first..span.last.
uint8_t computed_sum(std::span<const uint8_t> bytes, const checksum_span &span);

inline uint16_t word_at(std::span<const uint8_t> bytes, size_t off)
{
    return static_cast<uint16_t>(bytes[off] * 256u + bytes[off + 1]);
}

inline void put_word(std::vector<uint8_t> &bytes, size_t off, uint16_t value)
{
    bytes[off] = static_cast<uint8_t>(value >> 8);
    bytes[off + 1] = static_cast<uint8_t>(value & 0xFFu);
}

} // namespace dump

#endif
