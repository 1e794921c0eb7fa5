// PDAF step: the phase-detection gain maps and the PDCCC coefficients, checked by
// their optional checksums, copied into the record and dumped to the log from there.
#include "otp_steps.h"

#include "../log_line.h"
#include "otp_bytes.h"
#include "otp_checksum.h"
#include "otp_status.h"

namespace otp {
namespace {
static_assert(OTP_MESH_COUNT == PDAF_GAIN_MAP_COUNT, "the gain-map entries the image fills");
static_assert(PDCCC_MAP_COUNT == PDCCC_COEFF_COUNT, "the coefficients the image fills");
constexpr uint32_t PDCCC_ROW_COUNT = 6; // the dump shows 8 coefficients a line
constexpr uint32_t PDCCC_ROW_SIZE = PDCCC_MAP_COUNT / PDCCC_ROW_COUNT;
static_assert(PDCCC_ROW_COUNT * PDCCC_ROW_SIZE == PDCCC_MAP_COUNT && PDCCC_ROW_SIZE == 8, "rows");

} // namespace

void s5k3l8_vorn_eeprom_format_pdafgain(calibration_record *rec)
{
    LOG_LINE("%s:%d,Enter\n");
    const uint8_t *img = rec->raw_buffer;
    if (!block_in_image(rec->raw_num_bytes, PDAF_BLOCK)) {
        LOG_LINE("<SENSOR><ERROR> %s: %d: pdaf : empty\n");
        mark_block_empty(OTP_ERR_PDAF, validity_flag::none);
        return;
    }
    // Shown before the flag is tested, so every run with the block in the image has it.
    LOG_LINE("<SENSOR><ERROR> %s: %d: xnnn => flag=0x%x\n", unsigned{img[PDAF_FLAG_OFFSET]});
    if (img[PDAF_FLAG_OFFSET] != BLOCK_FLAG_PRESENT) {
        LOG_LINE("<SENSOR><ERROR> %s: %d: pdaf : empty\n");
        mark_block_empty(OTP_ERR_PDAF, validity_flag::none);
        return;
    }
    if (img[PDAF_GAIN_SUM_FLAG_OFFSET] == CHECKSUM_ENABLED &&
        !block_sum_matches(img, PDAF_GAIN_SUM)) {
        LOG_LINE("<SENSOR><ERROR> %s: %d: pdaf data invalid data\n");
        mark_block_corrupt(OTP_ERR_PDAF);
        return;
    }
    if (img[PDCCC_SUM_FLAG_OFFSET] == CHECKSUM_ENABLED && !block_sum_matches(img, PDCCC_SUM)) {
        LOG_LINE("<SENSOR><ERROR> %s: %d: pdaf data invalid data\n");
        mark_block_corrupt(OTP_ERR_PDAF);
        return;
    }

    // Every entry of both maps past the 221 that the image fills is cleared; the 221 are
    // copied below.
    for (uint32_t i = OTP_MESH_COUNT; i < PDAF_GAIN_MAP_CAPACITY; ++i) {
        rec->Left_GainMap[i] = 0;
        rec->Right_GainMap[i] = 0;
    }
    rec->VersionNum = be16(img, PDAF_VERSION_OFFSET);
    rec->MapWidth = be16(img, PDAF_MAP_WIDTH_OFFSET);
    rec->MapHeight = be16(img, PDAF_MAP_HEIGHT_OFFSET);
    // Always 13 x 17 entries: the stored width and height never size the copy. Each map
    // is copied by itself, into an array that the compiler then knows not to overlap the
    // image, many words a step.
    copy_mesh_words(img + PDAF_LEFT_GAIN_OFFSET, rec->Left_GainMap);
    copy_mesh_words(img + PDAF_RIGHT_GAIN_OFFSET, rec->Right_GainMap);
    rec->pdccc_q_format = be16(img, PDCCC_Q_FORMAT_OFFSET);
    rec->pdccc_width = be16(img, PDCCC_WIDTH_OFFSET);
    rec->pdccc_height = be16(img, PDCCC_HEIGHT_OFFSET);
    for (uint32_t i = 0; i < PDCCC_MAP_COUNT; ++i) {
        rec->pdccc_coeff[i] = be16_signed(img, PDCCC_MAP_OFFSET + i * 2);
    }

    // The dump reads every value back from the record, not from the image. Its lines
    // carry this step's name, so it is written here rather than in a helper.
    LOG_LINE("%s:%d,-------------PDAF GAIN DUMP------------\n");
    LOG_LINE(
        "%s:%d,s5k3l8_VersionNum: %d, OffsetX %d, OffsetY %d, RatioX %d, RatioY %d,MapWidth %d, MapHeight %d\n",
        int{rec->VersionNum}, int{rec->OffsetX}, int{rec->OffsetY}, int{rec->RatioX},
        int{rec->RatioY}, int{rec->MapWidth}, int{rec->MapHeight});
    LOG_LINE("%s:%d,-----------Left_GainMap----------------\n");
    for (uint32_t row = 0; row < OTP_MESH_ROWS; ++row) {
        const uint16_t *m = rec->Left_GainMap + row * OTP_MESH_COLS;
        LOG_LINE("%s:%d,%d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d\n",
                 int{m[0]}, int{m[1]}, int{m[2]}, int{m[3]}, int{m[4]}, int{m[5]}, int{m[6]},
                 int{m[7]}, int{m[8]}, int{m[9]}, int{m[10]}, int{m[11]}, int{m[12]}, int{m[13]},
                 int{m[14]}, int{m[15]}, int{m[16]});
    }
    LOG_LINE("%s:%d,-----------Right_GainMap----------------\n");
    for (uint32_t row = 0; row < OTP_MESH_ROWS; ++row) {
        const uint16_t *m = rec->Right_GainMap + row * OTP_MESH_COLS;
        LOG_LINE("%s:%d,%d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d\n",
                 int{m[0]}, int{m[1]}, int{m[2]}, int{m[3]}, int{m[4]}, int{m[5]}, int{m[6]},
                 int{m[7]}, int{m[8]}, int{m[9]}, int{m[10]}, int{m[11]}, int{m[12]}, int{m[13]},
                 int{m[14]}, int{m[15]}, int{m[16]});
    }
    LOG_LINE("%s:%d,-----------PDCCC----------------\n");
    LOG_LINE("<SENSOR><ERROR> %s: %d: Q Format=%d, Width=%d,height=%d\n", int{rec->pdccc_q_format},
             int{rec->pdccc_width}, int{rec->pdccc_height});
    for (uint32_t row = 0; row < PDCCC_ROW_COUNT; ++row) {
        const int16_t *c = rec->pdccc_coeff + row * PDCCC_ROW_SIZE;
        LOG_LINE("%s:%d,%d, %d, %d, %d, %d, %d, %d, %d,\n", int{c[0]}, int{c[1]}, int{c[2]},
                 int{c[3]}, int{c[4]}, int{c[5]}, int{c[6]}, int{c[7]});
    }
    LOG_LINE("%s:%d,Exit\n");
}

} // namespace otp
