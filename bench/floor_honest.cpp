// The floor's checks and decoding, from the reference layout's offsets.
#include "floor_honest.h"

#include <cstring>

#include "reference_layout.h"

namespace bench {
namespace {

using namespace hostemu;

// A 32-bit word's bytes 1 and 3, as two 16-bit lanes. Summing whole words and these
// lanes gives the other two bytes' lanes too: all - (odd << 8).
constexpr uint32_t ODD_BYTES = 0x00FF00FFu;
constexpr size_t WORD_SIZE = sizeof(uint32_t);
// A lane takes one byte (at most 255) a word: runs of 64 words stay far below 65536.
// Loops of a fixed count are the ones gcc at -O2 adds many words a step in (NEON on
// ARM); clang does so in any loop.
constexpr size_t RUN_WORDS = 64;
constexpr size_t RUN_SIZE = RUN_WORDS * WORD_SIZE;
// Mesh and gain-map words in whole groups of eight, 216 of 221, then the last five:
// gcc copies many words a step only in a loop whose fixed count the vector length divides.
constexpr size_t BULK_COUNT = MESH_COUNT - MESH_COUNT % 8;

constexpr float AF_MACRO_MARGIN = 0.15f;
constexpr int16_t LSC_MESH_SIZE_VALUE = LSC_MESH_COUNT;

inline uint16_t word(const uint8_t *img, size_t off)
{
    return static_cast<uint16_t>((img[off] << 8) | img[off + 1]);
}

// The same word copied as it lies and its bytes swapped: the form a compiler turns
// into wide loads and byte swaps, many words a step.
inline uint16_t swapped_word(const uint8_t *img, size_t off)
{
    uint16_t w = 0;
    std::memcpy(&w, img + off, sizeof w);
    return static_cast<uint16_t>((w >> 8) | (w << 8));
}

inline bool sum_matches(const uint8_t *img, uint32_t sum, size_t sum_offset)
{
    return (sum & 0xFFu) == img[sum_offset];
}

floor_block plain_block(const uint8_t *img, int32_t count, size_t flag_offset, size_t first,
                        size_t sum_offset)
{
    floor_block b = {false, false, 0, 0};
    b.present = floor_in_image(count, sum_offset) && img[flag_offset] == FLAG_PRESENT;
    if (b.present) {
        b.sum = floor_sum(img, first, sum_offset - 1);
        b.valid = sum_matches(img, b.sum, sum_offset);
    }
    return b;
}

// One cell into the same channel of all four tables.
inline void store_cell(const uint8_t *__restrict mesh, size_t c, float *__restrict t0,
                       float *__restrict t1, float *__restrict t2, float *__restrict t3)
{
    const float gain = static_cast<float>(swapped_word(mesh, 2 * c));
    t0[c] = gain;
    t1[c] = gain;
    t2[c] = gain;
    t3[c] = gain;
}

// One channel's mesh into the same channel of all four tables; nothing aliases.
void store_channel(const uint8_t *__restrict mesh, float *__restrict t0, float *__restrict t1,
                   float *__restrict t2, float *__restrict t3)
{
    for (size_t c = 0; c < BULK_COUNT; ++c) {
        store_cell(mesh, c, t0, t1, t2, t3);
    }
    for (size_t c = BULK_COUNT; c < MESH_COUNT; ++c) {
        store_cell(mesh, c, t0, t1, t2, t3);
    }
}

void store_gain_map(const uint8_t *__restrict map, uint16_t *__restrict gains)
{
    for (size_t i = 0; i < BULK_COUNT; ++i) {
        gains[i] = swapped_word(map, 2 * i);
    }
    for (size_t i = BULK_COUNT; i < MESH_COUNT; ++i) {
        gains[i] = swapped_word(map, 2 * i);
    }
    std::memset(gains + MESH_COUNT, 0, (PDAF_GAIN_MAP_CAPACITY - MESH_COUNT) * sizeof *gains);
}

} // namespace

namespace {

// One word into the whole-word sum and the odd-byte lanes.
inline void add_word(const uint8_t *p, uint32_t &all, uint32_t &odd)
{
    uint32_t w = 0;
    std::memcpy(&w, p, sizeof w);
    all += w;
    odd += (w >> 8) & ODD_BYTES;
}

} // namespace

uint32_t floor_sum(const uint8_t *img, size_t first, size_t last)
{
    const uint8_t *p = img + first;
    size_t left = last - first + 1;
    uint32_t total = 0;
    while (left >= WORD_SIZE) {
        const size_t words = left >= RUN_SIZE ? RUN_WORDS : left / WORD_SIZE;
        uint32_t all = 0;
        uint32_t odd = 0;
        if (words == RUN_WORDS) {
            for (size_t i = 0; i < RUN_WORDS; ++i) {
                add_word(p + i * WORD_SIZE, all, odd);
            }
        } else {
            // The words after the last whole run: four between branches on ARM.
#pragma GCC unroll 4
            for (size_t i = 0; i < words; ++i) {
                add_word(p + i * WORD_SIZE, all, odd);
            }
        }
        const uint32_t even = all - (odd << 8);
        total += (even & 0xFFFFu) + (even >> 16) + (odd & 0xFFFFu) + (odd >> 16);
        p += words * WORD_SIZE;
        left -= words * WORD_SIZE;
    }
    for (; left > 0; --left) {
        total += *p++;
    }
    return total;
}

floor_block check_module_info(const uint8_t *img, int32_t count)
{
    return plain_block(img, count, MODULE_FLAG_OFFSET, MODULE_ID_OFFSET, MODULE_SUM_OFFSET);
}

floor_block check_white_balance(const uint8_t *img, int32_t count)
{
    return plain_block(img, count, WB_FLAG_OFFSET, WB_R_GR_OFFSET, WB_SUM_OFFSET);
}

floor_block check_lens_shading(const uint8_t *img, int32_t count)
{
    return plain_block(img, count, LSC_FLAG_OFFSET, LSC_R_OFFSET, LSC_SUM_OFFSET);
}

floor_block check_auto_focus(const uint8_t *img, int32_t count)
{
    return plain_block(img, count, AF_FLAG_OFFSET, AF_FLAG_OFFSET + 1, AF_SUM_OFFSET);
}

floor_block check_dual_camera(const uint8_t *img, int32_t count)
{
    return plain_block(img, count, DUALCAM_FLAG_OFFSET, DUALCAM_FLAG_OFFSET, DUALCAM_SUM_OFFSET);
}

// The gain sum runs from the flag to the last right-map byte; the PDCCC sum from the
// Q format over the coefficients, the gain sum's enable byte and the gain sum.
floor_block check_pdaf(const uint8_t *img, int32_t count)
{
    floor_block b = {false, false, 0, 0};
    b.present = floor_in_image(count, PDCCC_SUM_OFFSET) && img[PDAF_FLAG_OFFSET] == FLAG_PRESENT;
    if (!b.present) {
        return b;
    }
    b.valid = true;
    if (img[PDAF_GAIN_SUM_ENABLE_OFFSET] == SUM_ENABLED) {
        b.sum = floor_sum(img, PDAF_FLAG_OFFSET, PDCCC_Q_FORMAT_OFFSET - 1);
        b.valid = sum_matches(img, b.sum, PDAF_GAIN_SUM_OFFSET);
    }
    if (b.valid && img[PDCCC_SUM_ENABLE_OFFSET] == SUM_ENABLED) {
        b.sum_2 = floor_sum(img, PDCCC_Q_FORMAT_OFFSET, PDAF_GAIN_SUM_OFFSET);
        b.valid = sum_matches(img, b.sum_2, PDCCC_SUM_OFFSET);
    }
    return b;
}

void store_white_balance(const uint8_t *img, calibration_record *rec)
{
    const float r_gr = static_cast<float>(word(img, WB_R_GR_OFFSET)) / WB_RATIO_SCALE;
    const float b_gb = static_cast<float>(word(img, WB_B_GB_OFFSET)) / WB_RATIO_SCALE;
    const float gb_gr = static_cast<float>(word(img, WB_GB_GR_OFFSET)) / WB_RATIO_SCALE;
    for (size_t i = 0; i < AWB_RATIO_COUNT; ++i) {
        rec->awb_r_over_gr[i] = r_gr;
        rec->awb_b_over_gb[i] = b_gb;
    }
    rec->awb_gr_over_gb = 1.0f / gb_gr;
}

void store_lens_shading(const uint8_t *img, calibration_record *rec)
{
    lsc_table *t = rec->lsc_tables;
    for (size_t i = 0; i < LSC_TABLE_COUNT; ++i) {
        t[i].mesh_size = LSC_MESH_SIZE_VALUE;
    }
    store_channel(img + LSC_R_OFFSET, t[0].r_gain, t[1].r_gain, t[2].r_gain, t[3].r_gain);
    store_channel(img + LSC_GR_OFFSET, t[0].gr_gain, t[1].gr_gain, t[2].gr_gain, t[3].gr_gain);
    store_channel(img + LSC_GB_OFFSET, t[0].gb_gain, t[1].gb_gain, t[2].gb_gain, t[3].gb_gain);
    store_channel(img + LSC_B_OFFSET, t[0].b_gain, t[1].b_gain, t[2].b_gain, t[3].b_gain);
}

// The infinity margin stays at negative zero unless the infinity code is negative.
void store_auto_focus(const uint8_t *img, calibration_record *rec)
{
    const auto infinity = static_cast<int16_t>(word(img, AF_INFINITY_OFFSET));
    const auto macro = static_cast<int16_t>(word(img, AF_MACRO_OFFSET));
    rec->af_macro_dac = macro;
    rec->af_infinity_dac = infinity;
    rec->af_starting_dac = infinity;
    const float span = static_cast<float>(int{macro} - int{infinity});
    rec->af_infinity_margin = infinity < 0 ? 0.0f - static_cast<float>(infinity) / span : -0.0f;
    rec->af_macro_margin = AF_MACRO_MARGIN;
}

void store_pdaf(const uint8_t *img, calibration_record *rec)
{
    rec->VersionNum = word(img, PDAF_VERSION_OFFSET);
    rec->MapWidth = word(img, PDAF_MAP_WIDTH_OFFSET);
    rec->MapHeight = word(img, PDAF_MAP_HEIGHT_OFFSET);
    store_gain_map(img + PDAF_LEFT_OFFSET, rec->Left_GainMap);
    store_gain_map(img + PDAF_RIGHT_OFFSET, rec->Right_GainMap);
    rec->pdccc_q_format = word(img, PDCCC_Q_FORMAT_OFFSET);
    rec->pdccc_width = word(img, PDCCC_WIDTH_OFFSET);
    rec->pdccc_height = word(img, PDCCC_HEIGHT_OFFSET);
    for (size_t i = 0; i < hostemu::PDCCC_COEFF_COUNT; ++i) {
        rec->pdccc_coeff[i] = static_cast<int16_t>(word(img, PDCCC_COEFF_OFFSET + 2 * i));
    }
}

void store_items(bool af_valid, bool wb_valid, bool lsc_valid, calibration_record *rec)
{
    rec->calibration_items[0] = 0;
    rec->calibration_items[1] = af_valid ? 1 : 0;
    rec->calibration_items[2] = wb_valid ? 1 : 0;
    rec->calibration_items[3] = lsc_valid ? 1 : 0;
    rec->calibration_items[4] = 0;
    rec->calibration_items[5] = 0;
}

uint32_t format_floor(calibration_record *rec)
{
    if (rec == nullptr || rec->raw_buffer == nullptr || rec->raw_num_bytes == 0) {
        return ERR_ALL;
    }
    const uint8_t *img = rec->raw_buffer;
    const int32_t count = rec->raw_num_bytes;
    uint32_t failed = 0;

    const floor_block mi = check_module_info(img, count);
    failed |= mi.valid ? 0 : ERR_MODULE_INFO;

    const floor_block wb = check_white_balance(img, count);
    if (wb.valid) {
        store_white_balance(img, rec);
    }
    failed |= wb.valid ? 0 : ERR_AWB;

    const floor_block lsc = check_lens_shading(img, count);
    if (lsc.valid) {
        store_lens_shading(img, rec);
    }
    failed |= lsc.valid ? 0 : ERR_LSC;

    const floor_block af = check_auto_focus(img, count);
    if (af.valid) {
        store_auto_focus(img, rec);
    }
    failed |= af.valid ? 0 : ERR_AF;

    const floor_block pdaf = check_pdaf(img, count);
    if (pdaf.valid) {
        store_pdaf(img, rec);
    }
    failed |= pdaf.valid ? 0 : ERR_PDAF;

    const floor_block dc = check_dual_camera(img, count);
    failed |= dc.valid ? 0 : ERR_DUALCAM;

    store_items(af.valid, wb.valid, lsc.valid, rec);
    return failed;
}

} // namespace bench
