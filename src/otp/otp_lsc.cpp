// Lens-shading operation: the four channel meshes into all four lens-shading tables
// of the record, then the third table logged as 13 x 17 matrices. Exported: the host
// may call it on its own as well as through the format operation.
#include "s5k3l8_vorn_eeprom.h"

#include <cstddef>

#include "../export.h"
#include "../log_line.h"
#include "otp_bytes.h"
#include "otp_checksum.h"
#include "otp_status.h"

namespace {

using namespace otp;

constexpr int16_t LSC_MESH_SIZE_VALUE = LSC_MESH_COUNT;
constexpr size_t LSC_LOGGED_TABLE = 2; // all four are equal; the third one is shown
static_assert(OTP_MESH_COUNT == LSC_MESH_COUNT && OTP_MESH_COLS == LSC_MESH_COLS, "mesh shape");

// One row of 17 cells a line; the odd separators and the trailing comma are the
// format's own.
void print_matrix(const float *mesh)
{
    for (uint32_t row = 0; row < OTP_MESH_ROWS; ++row) {
        const float *m = mesh + row * OTP_MESH_COLS;
        LOG_LINE(
            "<SENSOR><ERROR> %s: %d: s5k3l8_matrix:%.3ff, %.3ff, %.3ff, %.3ff, %.3ff, %.3ff, %.3ff, %.3ff, %.3ff, %.3ff, %.3ff,%.3ff, %.3ff, %.3ff, %.3ff, %.3ff, %.3ff,\n",
            static_cast<double>(m[0]), static_cast<double>(m[1]), static_cast<double>(m[2]),
            static_cast<double>(m[3]), static_cast<double>(m[4]), static_cast<double>(m[5]),
            static_cast<double>(m[6]), static_cast<double>(m[7]), static_cast<double>(m[8]),
            static_cast<double>(m[9]), static_cast<double>(m[10]), static_cast<double>(m[11]),
            static_cast<double>(m[12]), static_cast<double>(m[13]), static_cast<double>(m[14]),
            static_cast<double>(m[15]), static_cast<double>(m[16]));
    }
}

// One channel: each cell of its mesh decoded once and stored into that channel's gains
// of all four tables, in straight loops (OTP_MESH_BULK_COUNT). The image and the gain
// arrays never overlap (restrict): the compiler decodes many cells a step, unchecked.
void store_mesh(const uint8_t *__restrict img, uint32_t mesh_offset, float *__restrict table0,
                float *__restrict table1, float *__restrict table2, float *__restrict table3)
{
    const uint8_t *__restrict mesh = img + mesh_offset;
    for (uint32_t cell = 0; cell < OTP_MESH_BULK_COUNT; ++cell) {
        const float gain = static_cast<float>(be16_swapped(mesh, cell * 2));
        table0[cell] = table1[cell] = table2[cell] = table3[cell] = gain;
    }
    for (uint32_t cell = OTP_MESH_BULK_COUNT; cell < OTP_MESH_COUNT; ++cell) {
        const float gain = static_cast<float>(be16_swapped(mesh, cell * 2));
        table0[cell] = table1[cell] = table2[cell] = table3[cell] = gain;
    }
}

} // namespace

ZORBEL_EXPORT void s5k3l8_vorn_eeprom_format_lensshading(calibration_record *rec)
{
    // A host calling this on its own may hand over no record or no image.
    if (rec == nullptr) {
        LOG_LINE("<SENSOR><ERROR> %s: %d: failed NULL pointer detected ctrl\n");
        return;
    }
    if (rec->raw_buffer == nullptr || rec->raw_num_bytes == 0) {
        LOG_LINE("<SENSOR><ERROR> %s: %d: failed: Buff pointer %p buffer size %d\n",
                 static_cast<const void *>(rec->raw_buffer), rec->raw_num_bytes);
        return;
    }
    LOG_LINE("<SENSOR><ERROR> %s: %d: Enter\n");
    const uint8_t *img = rec->raw_buffer;
    if (!block_in_image(rec->raw_num_bytes, LSC_BLOCK) ||
        img[LSC_FLAG_OFFSET] != BLOCK_FLAG_PRESENT) {
        LOG_LINE("<SENSOR><ERROR> %s: %d: LSC : empty or invalid data\n");
        mark_block_empty(OTP_ERR_LSC, validity_flag::is_lsc);
        return;
    }
    if (!block_sum_matches(img, LSC_SUM)) {
        LOG_LINE("<SENSOR><ERROR> %s: %d: LSC data invalid data\n");
        mark_block_corrupt(OTP_ERR_LSC);
        return;
    }
    mark_block_valid(validity_flag::is_lsc);

    // The image holds one set of meshes: each cell is decoded once and stored into all
    // four tables (field by field: the pad bytes are the host's).
    for (lsc_table &table : rec->lsc_tables) {
        table.mesh_size = LSC_MESH_SIZE_VALUE;
    }
    static_assert(LSC_TABLE_COUNT == 4, "one store a table");
    lsc_table *t = rec->lsc_tables;
    store_mesh(img, LSC_R_OFFSET, t[0].r_gain, t[1].r_gain, t[2].r_gain, t[3].r_gain);
    store_mesh(img, LSC_GR_OFFSET, t[0].gr_gain, t[1].gr_gain, t[2].gr_gain, t[3].gr_gain);
    store_mesh(img, LSC_GB_OFFSET, t[0].gb_gain, t[1].gb_gain, t[2].gb_gain, t[3].gb_gain);
    store_mesh(img, LSC_B_OFFSET, t[0].b_gain, t[1].b_gain, t[2].b_gain, t[3].b_gain);

    const lsc_table &shown = rec->lsc_tables[LSC_LOGGED_TABLE];
    LOG_LINE("<SENSOR><ERROR> %s: %d: EEPROM: s5k3l8_matrix MESH R MATRIX\n");
    print_matrix(shown.r_gain);
    LOG_LINE("<SENSOR><ERROR> %s: %d: EEPROM: s5k3l8_matrix MESH GR MATRIX\n");
    print_matrix(shown.gr_gain);
    LOG_LINE("<SENSOR><ERROR> %s: %d: EEPROM: s5k3l8_matrix MESH GB MATRIX\n");
    print_matrix(shown.gb_gain);
    LOG_LINE("<SENSOR><ERROR> %s: %d: EEPROM: s5k3l8_matrix MESH B MATRIX\n");
    print_matrix(shown.b_gain);
    LOG_LINE("<SENSOR><ERROR> %s: %d: Exit\n");
}
