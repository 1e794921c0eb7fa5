// The floor of a format call: decoding without checking twice, logging or copying.
#include "format_floor.h"

#include <cstddef>

#include "reference_layout.h"

namespace bench {
namespace {

// Image offsets from the reference layout; 16-bit words are big-endian.
constexpr uint32_t MODULE_INFO_FLAG = hostemu::MODULE_FLAG_OFFSET;
constexpr uint32_t MODULE_INFO_SUM = hostemu::MODULE_SUM_OFFSET;
constexpr uint32_t AF_FLAG = hostemu::AF_FLAG_OFFSET;
constexpr uint32_t AF_SUM = hostemu::AF_SUM_OFFSET;
constexpr uint32_t WB_FLAG = hostemu::WB_FLAG_OFFSET;
constexpr uint32_t WB_SUM = hostemu::WB_SUM_OFFSET;
constexpr uint32_t LSC_FLAG = hostemu::LSC_FLAG_OFFSET;
constexpr uint32_t LSC_MESH = hostemu::LSC_R_OFFSET; // R, Gr, Gb, B: 221 words each
constexpr uint32_t LSC_SUM = hostemu::LSC_SUM_OFFSET;
constexpr uint32_t PDAF_FLAG = hostemu::PDAF_FLAG_OFFSET;
constexpr uint32_t PDAF_LEFT = hostemu::PDAF_LEFT_OFFSET;
constexpr uint32_t PDAF_RIGHT = hostemu::PDAF_RIGHT_OFFSET;
constexpr uint32_t PDCCC_Q = hostemu::PDCCC_Q_FORMAT_OFFSET;
constexpr uint32_t PDCCC_MAP = hostemu::PDCCC_COEFF_OFFSET;
constexpr uint32_t PDAF_GAIN_SUM_FLAG = hostemu::PDAF_GAIN_SUM_ENABLE_OFFSET;
constexpr uint32_t DUALCAM_FLAG = hostemu::DUALCAM_FLAG_OFFSET;
constexpr uint32_t DUALCAM_BLOB = hostemu::DUALCAM_BLOB_OFFSET;
constexpr uint32_t DUALCAM_BLOB_SIZE = hostemu::DUALCAM_BLOB_SIZE;
constexpr uint32_t DUALCAM_SUM = hostemu::DUALCAM_SUM_OFFSET;
constexpr uint32_t MESH_WORDS = hostemu::MESH_COUNT;
constexpr uint32_t MESH_BYTES = hostemu::MESH_SIZE;
constexpr float WB_SCALE = hostemu::WB_RATIO_SCALE;
constexpr float AF_MACRO_MARGIN = 0.15f;

// Reads the word at off once, adding both bytes into sum.
inline uint16_t take_be16(const uint8_t *img, uint32_t off, uint32_t &sum)
{
    const uint8_t hi = img[off];
    const uint8_t lo = img[off + 1];
    sum += uint32_t{hi} + uint32_t{lo};
    return static_cast<uint16_t>((hi << 8) | lo);
}

inline uint32_t block_bit(bool ok, uint32_t bit)
{
    return ok ? 0 : bit;
}

} // namespace

uint32_t format_floor(const uint8_t *img, calibration_record *rec)
{
    uint32_t failed = 0;

    // Module info: identity and date are only summed.
    uint32_t mi_sum = 0;
    for (uint32_t i = MODULE_INFO_FLAG + 1; i < MODULE_INFO_SUM; ++i) {
        mi_sum += img[i];
    }
    failed |= block_bit(img[MODULE_INFO_FLAG] == 1 && (mi_sum & 0xFF) == img[MODULE_INFO_SUM], 0x01);

    // White balance: three ratios into the record, the golden ones summed only.
    uint32_t wb_sum = 0;
    const uint16_t r_gr = take_be16(img, WB_FLAG + 1, wb_sum);
    const uint16_t b_gb = take_be16(img, WB_FLAG + 3, wb_sum);
    const uint16_t gb_gr = take_be16(img, WB_FLAG + 5, wb_sum);
    for (uint32_t i = WB_FLAG + 7; i < WB_SUM; ++i) {
        wb_sum += img[i];
    }
    const bool wb_ok = img[WB_FLAG] == 1 && (wb_sum & 0xFF) == img[WB_SUM];
    failed |= block_bit(wb_ok, 0x02);
    const float r_gr_ratio = static_cast<float>(r_gr) / WB_SCALE;
    const float b_gb_ratio = static_cast<float>(b_gb) / WB_SCALE;
    for (uint32_t i = 0; i < AWB_RATIO_COUNT; ++i) {
        rec->awb_r_over_gr[i] = r_gr_ratio;
        rec->awb_b_over_gb[i] = b_gb_ratio;
    }
    rec->awb_gr_over_gb = 1.0f / (static_cast<float>(gb_gr) / WB_SCALE);

    // Lens shading: each cell read once from each mesh, stored into all four tables.
    uint32_t lsc_sum = 0;
    for (uint32_t t = 0; t < LSC_TABLE_COUNT; ++t) {
        rec->lsc_tables[t].mesh_size = LSC_MESH_COUNT;
    }
    for (uint32_t c = 0; c < MESH_WORDS; ++c) {
        const float r = take_be16(img, LSC_MESH + 2 * c, lsc_sum);
        const float gr = take_be16(img, LSC_MESH + MESH_BYTES + 2 * c, lsc_sum);
        const float gb = take_be16(img, LSC_MESH + 2 * MESH_BYTES + 2 * c, lsc_sum);
        const float b = take_be16(img, LSC_MESH + 3 * MESH_BYTES + 2 * c, lsc_sum);
        for (uint32_t t = 0; t < LSC_TABLE_COUNT; ++t) {
            lsc_table &table = rec->lsc_tables[t];
            table.r_gain[c] = r;
            table.gr_gain[c] = gr;
            table.gb_gain[c] = gb;
            table.b_gain[c] = b;
        }
    }
    failed |= block_bit(img[LSC_FLAG] == 1 && (lsc_sum & 0xFF) == img[LSC_SUM], 0x10);

    // Auto focus: two signed codes; the other bytes of the block are summed only.
    uint32_t af_sum = img[AF_FLAG + 1];
    const auto infinity = static_cast<int16_t>(take_be16(img, AF_FLAG + 2, af_sum));
    const auto macro = static_cast<int16_t>(take_be16(img, AF_FLAG + 4, af_sum));
    af_sum += uint32_t{img[AF_FLAG + 6]} + uint32_t{img[AF_FLAG + 7]};
    failed |= block_bit(img[AF_FLAG] == 1 && (af_sum & 0xFF) == img[AF_SUM], 0x04);
    rec->af_macro_dac = macro;
    rec->af_infinity_dac = infinity;
    rec->af_starting_dac = infinity;
    const float span = static_cast<float>(int{macro} - int{infinity});
    rec->af_infinity_margin = infinity < 0 ? 0.0f - static_cast<float>(infinity) / span : -0.0f;
    rec->af_macro_margin = AF_MACRO_MARGIN;

    // PDAF: the gain part is summed from the flag on, the PDCCC part over the
    // coefficients, the gain-checksum enable byte and the gain checksum.
    uint32_t gain_sum = img[PDAF_FLAG];
    rec->VersionNum = take_be16(img, PDAF_FLAG + 1, gain_sum);
    rec->MapWidth = take_be16(img, PDAF_FLAG + 3, gain_sum);
    rec->MapHeight = take_be16(img, PDAF_FLAG + 5, gain_sum);
    for (uint32_t i = 0; i < MESH_WORDS; ++i) {
        rec->Left_GainMap[i] = take_be16(img, PDAF_LEFT + 2 * i, gain_sum);
        rec->Right_GainMap[i] = take_be16(img, PDAF_RIGHT + 2 * i, gain_sum);
    }
    for (uint32_t i = MESH_WORDS; i < PDAF_GAIN_MAP_CAPACITY; ++i) {
        rec->Left_GainMap[i] = 0;
        rec->Right_GainMap[i] = 0;
    }
    uint32_t pdccc_sum = 0;
    rec->pdccc_q_format = take_be16(img, PDCCC_Q, pdccc_sum);
    rec->pdccc_width = take_be16(img, PDCCC_Q + 2, pdccc_sum);
    rec->pdccc_height = take_be16(img, PDCCC_Q + 4, pdccc_sum);
    for (uint32_t i = 0; i < PDCCC_COEFF_COUNT; ++i) {
        rec->pdccc_coeff[i] = static_cast<int16_t>(take_be16(img, PDCCC_MAP + 2 * i, pdccc_sum));
    }
    const uint8_t gain_enabled = img[PDAF_GAIN_SUM_FLAG];
    const uint8_t gain_stored = img[PDAF_GAIN_SUM_FLAG + 1];
    const uint8_t pdccc_enabled = img[PDAF_GAIN_SUM_FLAG + 2];
    const uint8_t pdccc_stored = img[PDAF_GAIN_SUM_FLAG + 3];
    pdccc_sum += uint32_t{gain_enabled} + uint32_t{gain_stored};
    const bool pdaf_ok = img[PDAF_FLAG] == 1 &&
                         (gain_enabled != 1 || (gain_sum & 0xFF) == gain_stored) &&
                         (pdccc_enabled != 1 || (pdccc_sum & 0xFF) == pdccc_stored);
    failed |= block_bit(pdaf_ok, 0x08);

    // Dual camera: the blob is only summed here; the file is not written.
    uint32_t dc_sum = img[DUALCAM_FLAG];
    for (uint32_t i = 0; i < DUALCAM_BLOB_SIZE; ++i) {
        dc_sum += img[DUALCAM_BLOB + i];
    }
    failed |= block_bit(img[DUALCAM_FLAG] == 1 && (dc_sum & 0xFF) == img[DUALCAM_SUM], 0x20);

    // The items query's words.
    rec->calibration_items[0] = 0;
    rec->calibration_items[1] = (failed & 0x04) == 0;
    rec->calibration_items[2] = (failed & 0x02) == 0;
    rec->calibration_items[3] = (failed & 0x10) == 0;
    rec->calibration_items[4] = 0;
    rec->calibration_items[5] = 0;
    return failed;
}

} // namespace bench
