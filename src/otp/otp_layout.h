// Layout of the EEPROM image: byte offsets of every field, the extent of each block
// and the ranges its checksums sum. Offsets are bytes from image byte 0; 16-bit
// words are big-endian; _FIRST/_LAST ranges include both ends.
#ifndef ZORBEL_OTP_LAYOUT_H
#define ZORBEL_OTP_LAYOUT_H

#include <cstddef>
#include <cstdint>

namespace otp {

// A stretch of the image, both ends included.
struct otp_extent {
    uint32_t first;
    uint32_t last;
};

// A checksum: the bytes first..last are summed and the low 8 bits compared with the
// byte at sum_offset.
struct sum_range {
    uint32_t first;
    uint32_t last;
    uint32_t sum_offset;
};

constexpr bool extent_holds(otp_extent outer, uint32_t offset)
{
    return offset >= outer.first && offset <= outer.last;
}

constexpr bool extent_holds(otp_extent outer, sum_range sum)
{
    return extent_holds(outer, sum.first) && extent_holds(outer, sum.last) &&
           extent_holds(outer, sum.sum_offset);
}

constexpr uint32_t OTP_IMAGE_SIZE = 4954; // bytes the host reads
constexpr uint32_t OTP_USED_SIZE = 4856;  // bytes up to the last one decoded
constexpr uint8_t BLOCK_FLAG_PRESENT = 1; // any other flag value: block empty
constexpr uint8_t CHECKSUM_ENABLED = 1;   // PDAF checksum enable bytes
constexpr uint32_t OTP_MESH_ROWS = 13;
constexpr uint32_t OTP_MESH_COLS = 17;
constexpr uint32_t OTP_MESH_COUNT = OTP_MESH_ROWS * OTP_MESH_COLS; // 221 words
constexpr uint32_t OTP_MESH_SIZE = OTP_MESH_COUNT * 2;             // 442 bytes

// Module info: identity and date, single bytes.
constexpr uint32_t MODULE_INFO_FLAG_OFFSET = 0;
constexpr uint32_t MODULE_ID_OFFSET = 1;
constexpr uint32_t MODULE_LENS_ID_OFFSET = 2;
constexpr uint32_t MODULE_VCM_ID_OFFSET = 3;
constexpr uint32_t MODULE_OIS_VENDOR_ID_OFFSET = 4;
constexpr uint32_t MODULE_YEAR_OFFSET = 5; // last two digits of the year
constexpr uint32_t MODULE_MONTH_OFFSET = 6;
constexpr uint32_t MODULE_DAY_OFFSET = 7;
constexpr uint32_t MODULE_INFO_SUM_OFFSET = 8;
constexpr otp_extent MODULE_INFO_BLOCK = {MODULE_INFO_FLAG_OFFSET, MODULE_INFO_SUM_OFFSET};
constexpr sum_range MODULE_INFO_SUM = {MODULE_ID_OFFSET, MODULE_DAY_OFFSET, MODULE_INFO_SUM_OFFSET};

// Auto focus: two signed actuator codes; bytes 13, 18 and 19 are summed only.
constexpr uint32_t AF_FLAG_OFFSET = 12;
constexpr uint32_t AF_SUM_FIRST = 13;
constexpr uint32_t AF_INFINITY_OFFSET = 14;
constexpr uint32_t AF_MACRO_OFFSET = 16;
constexpr uint32_t AF_SUM_LAST = 19;
constexpr uint32_t AF_SUM_OFFSET = 20;
constexpr otp_extent AF_BLOCK = {AF_FLAG_OFFSET, AF_SUM_OFFSET};
constexpr sum_range AF_SUM = {AF_SUM_FIRST, AF_SUM_LAST, AF_SUM_OFFSET};

// White balance: six unsigned ratios scaled by 1023.
constexpr uint32_t WB_FLAG_OFFSET = 25;
constexpr uint32_t WB_R_GR_OFFSET = 26;
constexpr uint32_t WB_B_GB_OFFSET = 28;
constexpr uint32_t WB_GB_GR_OFFSET = 30;
constexpr uint32_t WB_GOLDEN_R_GR_OFFSET = 32;
constexpr uint32_t WB_GOLDEN_B_GR_OFFSET = 34;
constexpr uint32_t WB_GOLDEN_GB_GR_OFFSET = 36;
constexpr uint32_t WB_SUM_OFFSET = 38;
constexpr otp_extent WB_BLOCK = {WB_FLAG_OFFSET, WB_SUM_OFFSET};
constexpr sum_range WB_SUM = {WB_R_GR_OFFSET, WB_GOLDEN_GB_GR_OFFSET + 1, WB_SUM_OFFSET};

// Lens shading: four meshes of 221 unsigned words, R, Gr, Gb, B.
constexpr uint32_t LSC_FLAG_OFFSET = 39;
constexpr uint32_t LSC_R_OFFSET = 40;
constexpr uint32_t LSC_GR_OFFSET = LSC_R_OFFSET + OTP_MESH_SIZE;  // 482
constexpr uint32_t LSC_GB_OFFSET = LSC_GR_OFFSET + OTP_MESH_SIZE; // 924
constexpr uint32_t LSC_B_OFFSET = LSC_GB_OFFSET + OTP_MESH_SIZE;  // 1366
constexpr uint32_t LSC_SUM_OFFSET = LSC_B_OFFSET + OTP_MESH_SIZE; // 1808
constexpr otp_extent LSC_BLOCK = {LSC_FLAG_OFFSET, LSC_SUM_OFFSET};
constexpr sum_range LSC_SUM = {LSC_R_OFFSET, LSC_SUM_OFFSET - 1, LSC_SUM_OFFSET};

// PDAF: gain maps and PDCCC coefficients under one flag, two optional checksums.
constexpr uint32_t PDAF_FLAG_OFFSET = 1809;
constexpr uint32_t PDAF_VERSION_OFFSET = 1810;
constexpr uint32_t PDAF_MAP_WIDTH_OFFSET = 1812;
constexpr uint32_t PDAF_MAP_HEIGHT_OFFSET = 1814;
constexpr uint32_t PDAF_LEFT_GAIN_OFFSET = 1816;
constexpr uint32_t PDAF_RIGHT_GAIN_OFFSET = PDAF_LEFT_GAIN_OFFSET + OTP_MESH_SIZE; // 2258
constexpr uint32_t PDCCC_Q_FORMAT_OFFSET = PDAF_RIGHT_GAIN_OFFSET + OTP_MESH_SIZE; // 2700
constexpr uint32_t PDCCC_WIDTH_OFFSET = 2702;
constexpr uint32_t PDCCC_HEIGHT_OFFSET = 2704;
constexpr uint32_t PDCCC_MAP_OFFSET = 2706; // 48 signed words
constexpr uint32_t PDCCC_MAP_COUNT = 48;
constexpr uint32_t PDAF_GAIN_SUM_FLAG_OFFSET = PDCCC_MAP_OFFSET + PDCCC_MAP_COUNT * 2; // 2802
constexpr uint32_t PDAF_GAIN_SUM_OFFSET = 2803;
constexpr uint32_t PDCCC_SUM_FLAG_OFFSET = 2804;
constexpr uint32_t PDCCC_SUM_OFFSET = 2805;
constexpr otp_extent PDAF_BLOCK = {PDAF_FLAG_OFFSET, PDCCC_SUM_OFFSET};
// The gain checksum starts at the flag byte itself.
constexpr sum_range PDAF_GAIN_SUM = {PDAF_FLAG_OFFSET, PDCCC_Q_FORMAT_OFFSET - 1,
                                     PDAF_GAIN_SUM_OFFSET};
// The PDCCC checksum runs on over the gain-checksum enable byte and the gain checksum.
constexpr sum_range PDCCC_SUM = {PDCCC_Q_FORMAT_OFFSET, PDAF_GAIN_SUM_OFFSET, PDCCC_SUM_OFFSET};

// Dual camera: an opaque blob, exported unchanged; the checksum includes the flag.
constexpr uint32_t DUALCAM_FLAG_OFFSET = 2806;
constexpr uint32_t DUALCAM_BLOB_OFFSET = 2807;
constexpr uint32_t DUALCAM_BLOB_SIZE = 2048;
constexpr uint32_t DUALCAM_SUM_OFFSET = DUALCAM_BLOB_OFFSET + DUALCAM_BLOB_SIZE; // 4855
constexpr otp_extent DUALCAM_BLOCK = {DUALCAM_FLAG_OFFSET, DUALCAM_SUM_OFFSET};
constexpr sum_range DUALCAM_SUM = {DUALCAM_FLAG_OFFSET, DUALCAM_SUM_OFFSET - 1, DUALCAM_SUM_OFFSET};

// The layout as the EEPROM's programming fixes it.
static_assert(AF_SUM_OFFSET == 20 && WB_SUM.last == 37, "auto focus, white balance");
static_assert(LSC_GR_OFFSET == 482 && LSC_GB_OFFSET == 924 && LSC_B_OFFSET == 1366, "meshes");
static_assert(LSC_SUM_OFFSET == 1808 && LSC_SUM.last == 1807, "lens-shading checksum");
static_assert(PDAF_RIGHT_GAIN_OFFSET == 2258 && PDCCC_Q_FORMAT_OFFSET == 2700, "gain maps");
static_assert(PDAF_GAIN_SUM.last == 2699 && PDAF_GAIN_SUM_FLAG_OFFSET == 2802, "PDAF checksums");
static_assert(DUALCAM_SUM_OFFSET == 4855 && DUALCAM_SUM.last == 4854, "dual camera");
static_assert(DUALCAM_SUM_OFFSET + 1 == OTP_USED_SIZE && OTP_USED_SIZE <= OTP_IMAGE_SIZE,
              "the decoded part of the image");

// Every field and checksum lies inside its own block.
static_assert(extent_holds(MODULE_INFO_BLOCK, MODULE_INFO_SUM), "module info");
static_assert(extent_holds(AF_BLOCK, AF_SUM) && extent_holds(AF_BLOCK, AF_MACRO_OFFSET + 1),
              "auto focus");
static_assert(extent_holds(WB_BLOCK, WB_SUM), "white balance");
static_assert(extent_holds(LSC_BLOCK, LSC_SUM), "lens shading");
static_assert(extent_holds(PDAF_BLOCK, PDAF_GAIN_SUM) && extent_holds(PDAF_BLOCK, PDCCC_SUM),
              "PDAF checksums");
static_assert(extent_holds(PDAF_BLOCK, PDCCC_SUM_FLAG_OFFSET), "PDCCC checksum enable");
static_assert(extent_holds(DUALCAM_BLOCK, DUALCAM_SUM), "dual camera");

} // namespace otp

#endif
