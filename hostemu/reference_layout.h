// The workstation's own description of the EEPROM image: where each field lies, the
// extent of each block, the ranges its checksums sum, and the checksum itself. It is
// written apart from the library's layout, so that each checks the other; the tool,
// the tests' images, the fuzz seeds and checks, and the benchmark floor all use it.
// Offsets are bytes from image byte 0; 16-bit words are big-endian; _FIRST/_LAST
// ranges include both ends.
#ifndef ZORBEL_HOSTEMU_REFERENCE_LAYOUT_H
#define ZORBEL_HOSTEMU_REFERENCE_LAYOUT_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>

namespace hostemu {

constexpr size_t IMAGE_SIZE = 4954;   // bytes the module's EEPROM holds, read in one go
constexpr size_t USED_SIZE = 4856;    // bytes up to the dual-camera checksum, the last decoded
constexpr uint8_t ERASED_BYTE = 0xFF; // what an unprogrammed EEPROM reads
constexpr uint8_t FLAG_PRESENT = 1;   // a block's flag byte: any other value is an empty block
constexpr uint8_t SUM_ENABLED = 1;    // a PDAF checksum's enable byte: any other value skips it

// A mesh (lens-shading channel, PDAF gain map): 13 rows of 17 cells, row after row;
// 2 bytes per cell, big-endian.
constexpr size_t MESH_ROWS = 13;
constexpr size_t MESH_COLS = 17;
constexpr size_t MESH_COUNT = MESH_ROWS * MESH_COLS;                             // 221 cells
constexpr size_t MESH_SIZE = MESH_COUNT * 2;                                     // 442 bytes
constexpr size_t MESH_CENTRE_CELL = (MESH_ROWS / 2) * MESH_COLS + MESH_COLS / 2; // row 6, col 8

// Module info: identity and date, one byte each.
constexpr size_t MODULE_FLAG_OFFSET = 0;
constexpr size_t MODULE_ID_OFFSET = 1;
constexpr size_t LENS_ID_OFFSET = 2;
constexpr size_t VCM_ID_OFFSET = 3;
constexpr size_t OIS_VENDOR_ID_OFFSET = 4;
constexpr size_t YEAR_OFFSET = 5; // last two digits of the year
constexpr size_t MONTH_OFFSET = 6;
constexpr size_t DAY_OFFSET = 7;
constexpr size_t MODULE_SUM_OFFSET = 8;
constexpr int MODULE_YEAR_BIAS = 2000; // the year is 2000 + the year byte

// Auto focus: two signed actuator codes; bytes 13, 18 and 19 are summed, never decoded.
constexpr size_t AF_FLAG_OFFSET = 12;
constexpr size_t AF_INFINITY_OFFSET = 14;
constexpr size_t AF_MACRO_OFFSET = 16;
constexpr size_t AF_SUM_OFFSET = 20;
constexpr size_t AF_SUM_ONLY_OFFSETS[] = {13, 18, 19};

// White balance: six unsigned words, each a ratio times 1023.
constexpr size_t WB_FLAG_OFFSET = 25;
constexpr size_t WB_R_GR_OFFSET = 26;
constexpr size_t WB_B_GB_OFFSET = 28;
constexpr size_t WB_GB_GR_OFFSET = 30;
constexpr size_t WB_GOLDEN_R_GR_OFFSET = 32;
constexpr size_t WB_GOLDEN_B_GR_OFFSET = 34;
constexpr size_t WB_GOLDEN_GB_GR_OFFSET = 36;
constexpr size_t WB_SUM_OFFSET = 38;
constexpr float WB_RATIO_SCALE = 1023.0f; // a stored word w stands for w / 1023

// Lens shading: four meshes of unsigned words, R, Gr, Gb, B.
constexpr size_t LSC_FLAG_OFFSET = 39;
constexpr size_t LSC_R_OFFSET = 40;
constexpr size_t LSC_GR_OFFSET = 482;
constexpr size_t LSC_GB_OFFSET = 924;
constexpr size_t LSC_B_OFFSET = 1366;
constexpr size_t LSC_SUM_OFFSET = 1808;
constexpr size_t LSC_CHANNEL_COUNT = 4;
constexpr std::array<size_t, LSC_CHANNEL_COUNT> LSC_CHANNEL_OFFSETS = {LSC_R_OFFSET, LSC_GR_OFFSET,
                                                                       LSC_GB_OFFSET, LSC_B_OFFSET};
constexpr std::array<const char *, LSC_CHANNEL_COUNT> LSC_CHANNEL_NAMES = {"r", "gr", "gb", "b"};

// PDAF: gain maps and PDCCC coefficients under one flag, with two optional checksums.
constexpr size_t PDAF_FLAG_OFFSET = 1809;
constexpr size_t PDAF_VERSION_OFFSET = 1810;
constexpr size_t PDAF_MAP_WIDTH_OFFSET = 1812;
constexpr size_t PDAF_MAP_HEIGHT_OFFSET = 1814;
constexpr size_t PDAF_LEFT_OFFSET = 1816;
constexpr size_t PDAF_RIGHT_OFFSET = 2258;
constexpr size_t PDCCC_Q_FORMAT_OFFSET = 2700;
constexpr size_t PDCCC_WIDTH_OFFSET = 2702;
constexpr size_t PDCCC_HEIGHT_OFFSET = 2704;
constexpr size_t PDCCC_COEFF_OFFSET = 2706; // signed words
constexpr size_t PDCCC_COEFF_COUNT = 48;
constexpr size_t PDAF_GAIN_SUM_ENABLE_OFFSET = 2802;
constexpr size_t PDAF_GAIN_SUM_OFFSET = 2803;
constexpr size_t PDCCC_SUM_ENABLE_OFFSET = 2804;
constexpr size_t PDCCC_SUM_OFFSET = 2805;

// Dual camera: an opaque blob, exported unchanged to the device's file.
constexpr size_t DUALCAM_FLAG_OFFSET = 2806;
constexpr size_t DUALCAM_BLOB_OFFSET = 2807;
constexpr size_t DUALCAM_BLOB_SIZE = 2048;
constexpr size_t DUALCAM_SUM_OFFSET = 4855;

// Bytes that nothing reads, both ends included.
struct byte_range {
    size_t first;
    size_t last;
};
constexpr byte_range UNREAD_RANGES[] = {{9, 11}, {21, 24}, {4856, 4953}};

// The error bits of the library's status mask, one per block.
constexpr uint32_t ERR_MODULE_INFO = 0x01;
constexpr uint32_t ERR_AWB = 0x02;
constexpr uint32_t ERR_AF = 0x04;
constexpr uint32_t ERR_PDAF = 0x08;
constexpr uint32_t ERR_LSC = 0x10;
constexpr uint32_t ERR_DUALCAM = 0x20;
constexpr uint32_t ERR_ALL = 0x3F;

// No enable byte: the checksum always counts.
constexpr size_t ALWAYS_CHECKED = SIZE_MAX;

// One checksum: bytes first..last summed, the low 8 bits compared with the byte at
// sum_offset; counted only where the byte at enable_offset is SUM_ENABLED, unless
// enable_offset is ALWAYS_CHECKED.
struct checksum_span {
    const char *name;
    size_t first;
    size_t last;
    size_t sum_offset;
    size_t enable_offset;
};

// One block: its flag byte and extent (flag to last byte), its checksums in the order
// they are checked, its error bit and the lines the library logs when it finds the
// block empty or corrupt.
struct block_layout {
    const char *key{};   // the name in descriptions and in JSON
    const char *title{}; // the name for people
    size_t flag_offset{};
    size_t first{};
    size_t last{};
    uint32_t error_bit{};
    const char *empty_line{};
    const char *corrupt_line{};
    std::span<const checksum_span> checksums{};
};

// Every checksum of the image, from the byte map: the module-info, auto-focus,
// white-balance and lens-shading sums leave their flag byte out; the PDAF gain sum
// and the dual-camera sum start at their flag byte; the PDCCC sum runs on over the
// gain sum's enable byte and the gain sum itself.
inline constexpr checksum_span MODULE_INFO_SUMS[] = {
    {"module info", 1, 7, MODULE_SUM_OFFSET, ALWAYS_CHECKED},
};
inline constexpr checksum_span WHITE_BALANCE_SUMS[] = {
    {"white balance", 26, 37, WB_SUM_OFFSET, ALWAYS_CHECKED},
};
inline constexpr checksum_span LENS_SHADING_SUMS[] = {
    {"lens shading", 40, 1807, LSC_SUM_OFFSET, ALWAYS_CHECKED},
};
inline constexpr checksum_span AUTO_FOCUS_SUMS[] = {
    {"auto focus", 13, 19, AF_SUM_OFFSET, ALWAYS_CHECKED},
};
inline constexpr checksum_span PDAF_SUMS[] = {
    {"gain maps", 1809, 2699, PDAF_GAIN_SUM_OFFSET, PDAF_GAIN_SUM_ENABLE_OFFSET},
    {"PDCCC", 2700, 2803, PDCCC_SUM_OFFSET, PDCCC_SUM_ENABLE_OFFSET},
};
inline constexpr checksum_span DUAL_CAMERA_SUMS[] = {
    {"dual camera", 2806, 4854, DUALCAM_SUM_OFFSET, ALWAYS_CHECKED},
};

// The blocks in the order the library steps through them: module info, white
// balance, lens shading, auto focus, PDAF, dual camera.
inline constexpr block_layout BLOCKS[] = {
    {
        .key = "module_info",
        .title = "module info",
        .flag_offset = MODULE_FLAG_OFFSET,
        .first = MODULE_FLAG_OFFSET,
        .last = MODULE_SUM_OFFSET,
        .error_bit = ERR_MODULE_INFO,
        .empty_line = "empty module info!",
        .corrupt_line = "MODULE_INFO data invalid data",
        .checksums = MODULE_INFO_SUMS,
    },
    {
        .key = "white_balance",
        .title = "white balance",
        .flag_offset = WB_FLAG_OFFSET,
        .first = WB_FLAG_OFFSET,
        .last = WB_SUM_OFFSET,
        .error_bit = ERR_AWB,
        .empty_line = "AWB : empty or invalid data",
        .corrupt_line = "AWB data invalid data",
        .checksums = WHITE_BALANCE_SUMS,
    },
    {
        .key = "lens_shading",
        .title = "lens shading",
        .flag_offset = LSC_FLAG_OFFSET,
        .first = LSC_FLAG_OFFSET,
        .last = LSC_SUM_OFFSET,
        .error_bit = ERR_LSC,
        .empty_line = "LSC : empty or invalid data",
        .corrupt_line = "LSC data invalid data",
        .checksums = LENS_SHADING_SUMS,
    },
    {
        .key = "auto_focus",
        .title = "auto focus",
        .flag_offset = AF_FLAG_OFFSET,
        .first = AF_FLAG_OFFSET,
        .last = AF_SUM_OFFSET,
        .error_bit = ERR_AF,
        .empty_line = "AF : empty or invalid data",
        .corrupt_line = "AF data invalid data",
        .checksums = AUTO_FOCUS_SUMS,
    },
    {
        .key = "pdaf",
        .title = "PDAF",
        .flag_offset = PDAF_FLAG_OFFSET,
        .first = PDAF_FLAG_OFFSET,
        .last = PDCCC_SUM_OFFSET,
        .error_bit = ERR_PDAF,
        .empty_line = "pdaf : empty",
        .corrupt_line = "pdaf data invalid data",
        .checksums = PDAF_SUMS,
    },
    {
        .key = "dual_camera",
        .title = "dual camera",
        .flag_offset = DUALCAM_FLAG_OFFSET,
        .first = DUALCAM_FLAG_OFFSET,
        .last = DUALCAM_SUM_OFFSET,
        .error_bit = ERR_DUALCAM,
        .empty_line = "arcsoft : empty",
        .corrupt_line = "arcsoft data invalid data",
        .checksums = DUAL_CAMERA_SUMS,
    },
};

// Every per-block array takes its size from the table.
inline constexpr size_t BLOCK_COUNT = std::size(BLOCKS);

constexpr size_t most_checksums_of_a_block()
{
    size_t most = 0;
    for (const block_layout &b : BLOCKS) {
        most = b.checksums.size() > most ? b.checksums.size() : most;
    }
    return most;
}
inline constexpr size_t BLOCK_CHECKSUMS_MAX = most_checksums_of_a_block();

std::span<const block_layout> blocks();
// The block of that key; nullptr for an unknown key.
const block_layout *find_block(std::span<const char> key);
// The block's place in BLOCKS.
size_t block_index(const block_layout &block);
const block_layout &module_info_block();
const block_layout &white_balance_block();
const block_layout &lens_shading_block();
const block_layout &auto_focus_block();
const block_layout &pdaf_block();
const block_layout &dual_camera_block();

// The full 32-bit byte sum of first..last, and its low 8 bits as stored.
uint32_t byte_sum(std::span<const uint8_t> img, const checksum_span &span);
uint8_t stored_sum_for(std::span<const uint8_t> img, const checksum_span &span);
// True when the checksum counts for this image (always, or its enable byte is 1).
bool checksum_enabled(std::span<const uint8_t> img, const checksum_span &span);
bool checksum_matches(std::span<const uint8_t> img, const checksum_span &span);

// How the library must judge a block of an image of count bytes: not wholly in the
// image (empty), flag not 1 (empty), an enabled checksum that fails (corrupt), valid.
enum class block_verdict { not_in_image, empty, corrupt, valid };
block_verdict judge_block(std::span<const uint8_t> img, const block_layout &block);
const char *verdict_name(block_verdict v); // "not in the dump", "empty", "corrupt", "valid"

constexpr uint16_t word_at(std::span<const uint8_t> img, size_t off)
{
    return static_cast<uint16_t>(img[off] * 256u + img[off + 1]);
}

constexpr int16_t signed_word_at(std::span<const uint8_t> img, size_t off)
{
    return static_cast<int16_t>(word_at(img, off));
}

constexpr void put_word(std::span<uint8_t> img, size_t off, uint16_t value)
{
    img[off] = static_cast<uint8_t>(value >> 8);
    img[off + 1] = static_cast<uint8_t>(value & 0xFFu);
}

} // namespace hostemu

#endif
