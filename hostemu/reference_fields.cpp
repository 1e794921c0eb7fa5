// The reference layout's field table, one row a field, and the lookups over it: the
// rows of a block, the block of a row, a row by name, the meshes among the rows.
#include "reference_fields.h"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>

#include "derived_fields.h"

namespace hostemu {
namespace {

// Where the first of the record's lens-shading tables starts. The rows of the shading channels and
// of mesh_size add a member's offset within lsc_table to this, so what they read from the record
// is the first table's copy alone. The other tables show only through the tables_identical row,
// which is derived from the record as a whole.
constexpr size_t LSC_TABLE_0_OFFSET = offsetof(calibration_record, lsc_tables);

// A block's flag byte: the same row in every block but for the block and the offset.
constexpr dump_field block_flag(const char *block, size_t offset)
{
    // Designated initialisers must follow the order in which dump_field declares its members, and
    // a member left out takes its default there. The flag gets no record_offset of its own, so
    // nothing here ties it to a place in the record. As every block's flag row is named "flag", a
    // lookup has to give the block's key as well.
    return {
        .block = block,
        .name = "flag",
        .label = "flag",
        .role = field_role::flag,
        .image_offset = offset,
        .image_type = field_type::u8,
        .unit = "byte",
        .base = field_base::hex,
        .build_default = FLAG_PRESENT,
        .meaning = "1: the block is present; any other value: empty",
    };
}

// Each row states what differs from dump_field's defaults.
constexpr dump_field FIELDS[] = {
    block_flag("module_info", MODULE_FLAG_OFFSET),
    {
        .block = "module_info",
        .name = "module_id",
        .label = "module id",
        .image_offset = MODULE_ID_OFFSET,
        .image_type = field_type::u8,
        .unit = "byte",
        .base = field_base::hex,
        .shown = SHOWN_EVERYWHERE | SHOWN_COUNTED,
        .build_default = 0,
        .meaning = "the module's id",
    },
    {
        .block = "module_info",
        .name = "lens_id",
        .label = "lens id",
        .image_offset = LENS_ID_OFFSET,
        .image_type = field_type::u8,
        .unit = "byte",
        .base = field_base::hex,
        .shown = SHOWN_EVERYWHERE | SHOWN_COUNTED,
        .build_default = 0,
        .meaning = "the lens's id",
    },
    {
        .block = "module_info",
        .name = "vcm_id",
        .label = "VCM id",
        .image_offset = VCM_ID_OFFSET,
        .image_type = field_type::u8,
        .unit = "byte",
        .base = field_base::hex,
        .shown = SHOWN_EVERYWHERE,
        .build_default = 0,
        .meaning = "the voice-coil motor's id",
    },
    {
        .block = "module_info",
        .name = "ois_vendor_id",
        .label = "OIS vendor id",
        .image_offset = OIS_VENDOR_ID_OFFSET,
        .image_type = field_type::u8,
        .unit = "byte",
        .base = field_base::hex,
        .shown = SHOWN_EVERYWHERE,
        .build_default = 0,
        .meaning = "the optical image stabiliser's vendor id",
    },
    {
        .block = "module_info",
        .name = "year",
        .label = "year",
        .image_offset = YEAR_OFFSET,
        .image_type = field_type::u8,
        .bias = MODULE_YEAR_BIAS,
        .unit = "year",
        .shown = SHOWN_JSON,
        .build_default = 0,
        .meaning = "year made: 2000 + the stored byte (its last two digits)",
    },
    {
        .block = "module_info",
        .name = "month",
        .label = "month",
        .image_offset = MONTH_OFFSET,
        .image_type = field_type::u8,
        .unit = "month",
        .shown = SHOWN_JSON,
        .build_default = 1,
        .meaning = "month made, as stored (1..12 on a sound module)",
    },
    {
        .block = "module_info",
        .name = "day",
        .label = "day",
        .image_offset = DAY_OFFSET,
        .image_type = field_type::u8,
        .unit = "day",
        .shown = SHOWN_JSON,
        .build_default = 1,
        .meaning = "day made, as stored (1..31 on a sound module)",
    },
    {
        .block = "module_info",
        .name = "checksum",
        .label = "checksum",
        .role = field_role::checksum,
        .image_offset = MODULE_SUM_OFFSET,
        .image_type = field_type::u8,
        .unit = "byte",
        .base = field_base::hex,
        .meaning = "sum of bytes 1..7, low 8 bits",
    },
    {
        .block = "module_info",
        .name = "date",
        .label = "made",
        .decoded_type = field_type::text,
        .unit = "YYYY-MM-DD",
        .shown = SHOWN_EVERYWHERE,
        .derive = derived::made_date,
        .meaning = "the date made, from the year, month and day bytes",
    },
    {
        .block = "module_info",
        .name = "logged_date",
        .label = "logged as",
        .decoded_type = field_type::text,
        .unit = "text",
        .shown = SHOWN_REPORT | SHOWN_JSON,
        .derive = derived::logged_date,
        .meaning =
            "the date as the library logs it: \"20%d/%d/%d\" of the plain bytes (year 5 gives 205)",
    },
    block_flag("white_balance", WB_FLAG_OFFSET),
    {
        .block = "white_balance",
        .name = "r_gr",
        .label = "R/Gr",
        .image_offset = WB_R_GR_OFFSET,
        .image_type = field_type::u16,
        .record_offset = offsetof(calibration_record, awb_r_over_gr),
        .decoded_type = field_type::f32,
        .divisor = WB_RATIO_SCALE,
        .unit = "ratio",
        .base = field_base::decimal6,
        .shown = SHOWN_EVERYWHERE,
        .meaning =
            "the module's R/Gr ratio: stored x 1023; decoded into every entry of the record's awb_r_over_gr",
    },
    {
        .block = "white_balance",
        .name = "b_gb",
        .label = "B/Gb",
        .image_offset = WB_B_GB_OFFSET,
        .image_type = field_type::u16,
        .record_offset = offsetof(calibration_record, awb_b_over_gb),
        .decoded_type = field_type::f32,
        .divisor = WB_RATIO_SCALE,
        .unit = "ratio",
        .base = field_base::decimal6,
        .shown = SHOWN_EVERYWHERE,
        .meaning =
            "the module's B/Gb ratio: stored x 1023; decoded into every entry of the record's awb_b_over_gb",
    },
    {
        .block = "white_balance",
        .name = "gb_gr",
        .label = "Gb/Gr",
        .image_offset = WB_GB_GR_OFFSET,
        .image_type = field_type::u16,
        .decoded_type = field_type::f32,
        .divisor = WB_RATIO_SCALE,
        .unit = "ratio",
        .base = field_base::decimal6,
        .shown = SHOWN_EVERYWHERE,
        .meaning =
            "the module's Gb/Gr ratio: stored x 1023 (the record holds its inverse, gr_over_gb)",
    },
    {
        .block = "white_balance",
        .name = "golden_r_gr",
        .label = "golden R/Gr",
        .image_offset = WB_GOLDEN_R_GR_OFFSET,
        .image_type = field_type::u16,
        .decoded_type = field_type::f32,
        .divisor = WB_RATIO_SCALE,
        .unit = "ratio",
        .base = field_base::decimal6,
        .shown = SHOWN_EVERYWHERE,
        .meaning =
            "the golden sample's R/Gr ratio: stored x 1023; logged, never stored in the record",
    },
    {
        .block = "white_balance",
        .name = "golden_b_gr",
        .label = "golden B/Gr",
        .image_offset = WB_GOLDEN_B_GR_OFFSET,
        .image_type = field_type::u16,
        .decoded_type = field_type::f32,
        .divisor = WB_RATIO_SCALE,
        .unit = "ratio",
        .base = field_base::decimal6,
        .shown = SHOWN_EVERYWHERE,
        .meaning =
            "the golden sample's B/Gr ratio: stored x 1023; logged, never stored in the record",
    },
    {
        .block = "white_balance",
        .name = "golden_gb_gr",
        .label = "golden Gb/Gr",
        .image_offset = WB_GOLDEN_GB_GR_OFFSET,
        .image_type = field_type::u16,
        .decoded_type = field_type::f32,
        .divisor = WB_RATIO_SCALE,
        .unit = "ratio",
        .base = field_base::decimal6,
        .shown = SHOWN_EVERYWHERE,
        .meaning =
            "the golden sample's Gb/Gr ratio: stored x 1023; logged, never stored in the record",
    },
    {
        .block = "white_balance",
        .name = "checksum",
        .label = "checksum",
        .role = field_role::checksum,
        .image_offset = WB_SUM_OFFSET,
        .image_type = field_type::u8,
        .unit = "byte",
        .base = field_base::hex,
        .meaning = "sum of bytes 26..37, low 8 bits",
    },
    {
        .block = "white_balance",
        .name = "gr_over_gb",
        .label = "Gr/Gb",
        .record_offset = offsetof(calibration_record, awb_gr_over_gb),
        .decoded_type = field_type::f32,
        .unit = "ratio",
        .base = field_base::decimal6,
        .shown = SHOWN_EVERYWHERE,
        .meaning = "the record's awb_gr_over_gb: 1 / (Gb/Gr); +inf for a stored 0",
    },
    {
        .block = "white_balance",
        .name = "r_gr_entries_equal",
        .label = "R/Gr entries equal",
        .decoded_type = field_type::boolean,
        .unit = "bool",
        .shown = SHOWN_JSON,
        .derive = derived::r_gr_entries_equal,
        .meaning = "the record's 16 R/Gr entries hold the same bits",
    },
    {
        .block = "white_balance",
        .name = "b_gb_entries_equal",
        .label = "B/Gb entries equal",
        .decoded_type = field_type::boolean,
        .unit = "bool",
        .shown = SHOWN_JSON,
        .derive = derived::b_gb_entries_equal,
        .meaning = "the record's 16 B/Gb entries hold the same bits",
    },
    block_flag("lens_shading", LSC_FLAG_OFFSET),
    {
        .block = "lens_shading",
        .name = "r",
        .label = "R",
        .image_offset = LSC_R_OFFSET,
        .image_type = field_type::u16,
        .record_offset = LSC_TABLE_0_OFFSET + offsetof(lsc_table, r_gain),
        .decoded_type = field_type::f32,
        .count = MESH_COUNT,
        .unit = "gain",
        .shown = SHOWN_EVERYWHERE,
        .meaning =
            "the R channel's gains: 13 rows of 17 words; decoded into each of the record's four tables",
    },
    {
        .block = "lens_shading",
        .name = "gr",
        .label = "Gr",
        .image_offset = LSC_GR_OFFSET,
        .image_type = field_type::u16,
        .record_offset = LSC_TABLE_0_OFFSET + offsetof(lsc_table, gr_gain),
        .decoded_type = field_type::f32,
        .count = MESH_COUNT,
        .unit = "gain",
        .shown = SHOWN_EVERYWHERE,
        .meaning = "the Gr channel's gains, likewise",
    },
    {
        .block = "lens_shading",
        .name = "gb",
        .label = "Gb",
        .image_offset = LSC_GB_OFFSET,
        .image_type = field_type::u16,
        .record_offset = LSC_TABLE_0_OFFSET + offsetof(lsc_table, gb_gain),
        .decoded_type = field_type::f32,
        .count = MESH_COUNT,
        .unit = "gain",
        .shown = SHOWN_EVERYWHERE,
        .meaning = "the Gb channel's gains, likewise",
    },
    {
        .block = "lens_shading",
        .name = "b",
        .label = "B",
        .image_offset = LSC_B_OFFSET,
        .image_type = field_type::u16,
        .record_offset = LSC_TABLE_0_OFFSET + offsetof(lsc_table, b_gain),
        .decoded_type = field_type::f32,
        .count = MESH_COUNT,
        .unit = "gain",
        .shown = SHOWN_EVERYWHERE,
        .meaning = "the B channel's gains, likewise",
    },
    {
        .block = "lens_shading",
        .name = "checksum",
        .label = "checksum",
        .role = field_role::checksum,
        .image_offset = LSC_SUM_OFFSET,
        .image_type = field_type::u8,
        .unit = "byte",
        .base = field_base::hex,
        .meaning = "sum of bytes 40..1807, low 8 bits",
    },
    {
        .block = "lens_shading",
        .name = "mesh_size",
        .label = "mesh size",
        .record_offset = LSC_TABLE_0_OFFSET + offsetof(lsc_table, mesh_size),
        .decoded_type = field_type::s16,
        .unit = "cells",
        .shown = SHOWN_REPORT | SHOWN_JSON,
        .meaning = "the record's cells a channel (221)",
    },
    {
        .block = "lens_shading",
        .name = "tables_identical",
        .label = "tables identical",
        .decoded_type = field_type::boolean,
        .unit = "bool",
        .shown = SHOWN_REPORT | SHOWN_JSON,
        .derive = derived::lsc_tables_identical,
        .meaning = "the record's four tables hold the same",
    },
    block_flag("auto_focus", AF_FLAG_OFFSET),
    {
        .block = "auto_focus",
        .name = "infinity",
        .label = "infinity",
        .image_offset = AF_INFINITY_OFFSET,
        .image_type = field_type::s16,
        .record_offset = offsetof(calibration_record, af_infinity_dac),
        .unit = "DAC code",
        .shown = SHOWN_EVERYWHERE,
        .meaning = "the actuator's infinity code; decoded into af_infinity_dac",
    },
    {
        .block = "auto_focus",
        .name = "macro",
        .label = "macro",
        .image_offset = AF_MACRO_OFFSET,
        .image_type = field_type::s16,
        .record_offset = offsetof(calibration_record, af_macro_dac),
        .unit = "DAC code",
        .shown = SHOWN_EVERYWHERE,
        .meaning = "the actuator's macro code; decoded into af_macro_dac",
    },
    {
        .block = "auto_focus",
        .name = "checksum",
        .label = "checksum",
        .role = field_role::checksum,
        .image_offset = AF_SUM_OFFSET,
        .image_type = field_type::u8,
        .unit = "byte",
        .base = field_base::hex,
        .meaning = "sum of bytes 13..19, low 8 bits (13, 18 and 19 are summed, never decoded)",
    },
    {
        .block = "auto_focus",
        .name = "start",
        .label = "start",
        .record_offset = offsetof(calibration_record, af_starting_dac),
        .decoded_type = field_type::s16,
        .unit = "DAC code",
        .shown = SHOWN_EVERYWHERE,
        .meaning = "the record's af_starting_dac: the infinity code",
    },
    {
        .block = "auto_focus",
        .name = "infinity_margin",
        .label = "infinity margin",
        .record_offset = offsetof(calibration_record, af_infinity_margin),
        .decoded_type = field_type::f32,
        .unit = "ratio",
        .base = field_base::decimal6,
        .shown = SHOWN_EVERYWHERE,
        .meaning =
            "the record's af_infinity_margin: negative zero unless the infinity code is negative",
    },
    {
        .block = "auto_focus",
        .name = "macro_margin",
        .label = "macro margin",
        .record_offset = offsetof(calibration_record, af_macro_margin),
        .decoded_type = field_type::f32,
        .unit = "ratio",
        .base = field_base::decimal6,
        .shown = SHOWN_EVERYWHERE,
        .meaning = "the record's af_macro_margin: always 0.15",
    },
    {
        .block = "auto_focus",
        .name = "stroke",
        .label = "stroke",
        .decoded_type = field_type::integer,
        .unit = "DAC codes",
        .shown = SHOWN_EVERYWHERE,
        .derive = derived::af_stroke,
        .meaning = "macro - infinity, from the record",
    },
    block_flag("pdaf", PDAF_FLAG_OFFSET),
    {
        .block = "pdaf",
        .name = "version",
        .label = "version",
        .image_offset = PDAF_VERSION_OFFSET,
        .image_type = field_type::u16,
        .record_offset = offsetof(calibration_record, VersionNum),
        .unit = "word",
        .shown = SHOWN_EVERYWHERE,
        .meaning = "the PDAF data version; decoded into VersionNum",
    },
    {
        .block = "pdaf",
        .name = "map_width",
        .label = "map width",
        .image_offset = PDAF_MAP_WIDTH_OFFSET,
        .image_type = field_type::u16,
        .record_offset = offsetof(calibration_record, MapWidth),
        .unit = "cells",
        .shown = SHOWN_EVERYWHERE,
        .meaning = "the gain maps' width; decoded into MapWidth",
    },
    {
        .block = "pdaf",
        .name = "map_height",
        .label = "map height",
        .image_offset = PDAF_MAP_HEIGHT_OFFSET,
        .image_type = field_type::u16,
        .record_offset = offsetof(calibration_record, MapHeight),
        .unit = "cells",
        .shown = SHOWN_EVERYWHERE,
        .meaning = "the gain maps' height; decoded into MapHeight",
    },
    {
        .block = "pdaf",
        .name = "left",
        .label = "left gain",
        .image_offset = PDAF_LEFT_OFFSET,
        .image_type = field_type::u16,
        .record_offset = offsetof(calibration_record, Left_GainMap),
        .count = MESH_COUNT,
        .unit = "gain",
        .shown = SHOWN_EVERYWHERE,
        .meaning =
            "the left gain map: 13 rows of 17 words; decoded into the first 221 entries of Left_GainMap",
    },
    {
        .block = "pdaf",
        .name = "right",
        .label = "right gain",
        .image_offset = PDAF_RIGHT_OFFSET,
        .image_type = field_type::u16,
        .record_offset = offsetof(calibration_record, Right_GainMap),
        .count = MESH_COUNT,
        .unit = "gain",
        .shown = SHOWN_EVERYWHERE,
        .meaning = "the right gain map, likewise into Right_GainMap",
    },
    {
        .block = "pdaf",
        .name = "pdccc.q_format",
        .label = "PDCCC Q format",
        .image_offset = PDCCC_Q_FORMAT_OFFSET,
        .image_type = field_type::u16,
        .record_offset = offsetof(calibration_record, pdccc_q_format),
        .unit = "word",
        .shown = SHOWN_EVERYWHERE,
        .meaning = "the PDCCC coefficients' fixed-point Q format; decoded into pdccc_q_format",
    },
    {
        .block = "pdaf",
        .name = "pdccc.width",
        .label = "PDCCC width",
        .image_offset = PDCCC_WIDTH_OFFSET,
        .image_type = field_type::u16,
        .record_offset = offsetof(calibration_record, pdccc_width),
        .unit = "word",
        .shown = SHOWN_EVERYWHERE,
        .meaning = "the PDCCC width; decoded into pdccc_width",
    },
    {
        .block = "pdaf",
        .name = "pdccc.height",
        .label = "PDCCC height",
        .image_offset = PDCCC_HEIGHT_OFFSET,
        .image_type = field_type::u16,
        .record_offset = offsetof(calibration_record, pdccc_height),
        .unit = "word",
        .shown = SHOWN_EVERYWHERE,
        .meaning = "the PDCCC height; decoded into pdccc_height",
    },
    {
        .block = "pdaf",
        .name = "pdccc.coefficients",
        .label = "PDCCC coefficients",
        .image_offset = PDCCC_COEFF_OFFSET,
        .image_type = field_type::s16,
        .record_offset = offsetof(calibration_record, pdccc_coeff),
        .count = PDCCC_COEFF_COUNT,
        .unit = "code",
        .shown = SHOWN_JSON,
        .build_default = 0,
        .meaning = "the 48 PDCCC coefficients; decoded into pdccc_coeff",
    },
    {
        .block = "pdaf",
        .name = "gain_checksum_enable",
        .label = "gain checksum enable",
        .role = field_role::checksum_enable,
        .image_offset = PDAF_GAIN_SUM_ENABLE_OFFSET,
        .image_type = field_type::u8,
        .unit = "byte",
        .base = field_base::hex,
        .build_default = SUM_ENABLED,
        .meaning = "1: the gain-map checksum counts; any other value skips it",
    },
    {
        .block = "pdaf",
        .name = "gain_checksum",
        .label = "gain checksum",
        .role = field_role::checksum,
        .image_offset = PDAF_GAIN_SUM_OFFSET,
        .image_type = field_type::u8,
        .unit = "byte",
        .base = field_base::hex,
        .meaning = "sum of bytes 1809..2699, low 8 bits",
    },
    {
        .block = "pdaf",
        .name = "pdccc_checksum_enable",
        .label = "PDCCC checksum enable",
        .role = field_role::checksum_enable,
        .image_offset = PDCCC_SUM_ENABLE_OFFSET,
        .image_type = field_type::u8,
        .unit = "byte",
        .base = field_base::hex,
        .build_default = SUM_ENABLED,
        .meaning = "1: the PDCCC checksum counts; any other value skips it",
    },
    {
        .block = "pdaf",
        .name = "pdccc_checksum",
        .label = "PDCCC checksum",
        .role = field_role::checksum,
        .image_offset = PDCCC_SUM_OFFSET,
        .image_type = field_type::u8,
        .unit = "byte",
        .base = field_base::hex,
        .meaning = "sum of bytes 2700..2803, low 8 bits",
    },
    block_flag("dual_camera", DUALCAM_FLAG_OFFSET),
    {
        .block = "dual_camera",
        .name = "blob",
        .label = "blob",
        .image_offset = DUALCAM_BLOB_OFFSET,
        .image_type = field_type::u8,
        .count = DUALCAM_BLOB_SIZE,
        .unit = "bytes",
        .base = field_base::hex,
        .build_default = ERASED_BYTE,
        .meaning = "the dual-camera calibration, exported unchanged to the device's file",
    },
    {
        .block = "dual_camera",
        .name = "checksum",
        .label = "checksum",
        .role = field_role::checksum,
        .image_offset = DUALCAM_SUM_OFFSET,
        .image_type = field_type::u8,
        .unit = "byte",
        .base = field_base::hex,
        .meaning = "sum of bytes 2806..4854, low 8 bits",
    },
};

// A row names its block, itself and its unit, says what it means and how one decoded
// element is typed, and has a stored type exactly when the image holds it.
constexpr bool row_complete(const dump_field &f)
{
    // The lookups below build string views from block and compare name as text, and the exceptions
    // append them to a std::string. All of that needs a real C string, since a null pointer there
    // is undefined behaviour. Only null is refused here: an empty string would pass.
    const bool named = f.block != nullptr && f.name != nullptr && f.label != nullptr &&
                       f.unit != nullptr && f.meaning != nullptr;
    // The second condition compares two truths, so it holds when both are true or both are false.
    // module_id has an offset and a stored type (false == false) and passes; date has neither
    // (true == true) and passes; a row given an offset but no image_type yields false == true and
    // fails. Rows that leave decoded_type out, such as month, depend on dump_field's default being
    // something other than none.
    const bool typed = f.decoded_type != field_type::none &&
                       (f.image_offset == NOT_STORED) == (f.image_type == field_type::none);
    return named && typed;
}
// Runs over the whole table while compiling, so an incomplete new row stops the build instead of
// failing in a lookup. It looks at one row at a time: that a block's key is spelled as in BLOCKS,
// and that its rows stand next to each other, is for whoever adds a row to keep.
static_assert(std::ranges::all_of(FIELDS, row_complete),
              "a row of the field table lacks a name, unit, meaning or type");

// Each block's rows, found once: the table holds them block after block.
struct block_rows {
    // One span for each entry of BLOCKS, at the same index. The spans own nothing: they view
    // FIELDS, which lives as long as the program, so copying them or handing them out is cheap and
    // they do not expire.
    std::array<std::span<const dump_field>, BLOCK_COUNT> rows{};
};

// Cuts the table into one run of rows for each block by two searches. For white_balance the first
// search passes the 11 module_info rows and stops at row 11, its flag; the second starts there and
// stops at row 22, the flag of lens_shading. The span is then rows 11 to 21, and the cost of the
// text comparisons is paid in this one pass over the blocks.
block_rows group_rows()
{
    block_rows out;
    for (size_t b = 0; b < BLOCK_COUNT; ++b) {
        // Held as a string_view so that == compares the characters. The rows and BLOCKS each carry
        // their own pointer to a key, and two equal literals need not share an address.
        const std::string_view key = BLOCKS[b].key;
        // Without a row for the key this gives the table's end. The search after it then has an
        // empty range and gives the end too, so the block gets an empty span and not an error.
        const dump_field *first = std::find_if(std::begin(FIELDS), std::end(FIELDS),
                                               [&](const dump_field &f) { return key == f.block; });
        // Starts from first, not from the table's beginning, and stops at the first row of another
        // block. A row of this block placed further down, after another block's rows, would
        // therefore be left out of the span. For the block that closes the table no such row is
        // found, and the result is the table's end.
        const dump_field *last = std::find_if(first, std::end(FIELDS),
                                              [&](const dump_field &f) { return key != f.block; });
        // last is one past the block's final row, which is what the pointer pair of a span
        // expects, so the next block's flag row is not included.
        out.rows[b] = std::span<const dump_field>(first, last);
    }
    return out;
}

const block_rows &rows_by_block()
{
    // Built on the first call and only read afterwards. The language makes threads that arrive
    // during that first call wait until the rows are complete, so callers need no lock, and the
    // reference returned stays valid until the program ends.
    static const block_rows rows = group_rows();
    return rows;
}

// Ties the constant to the table. find_meshes writes into an array of MESH_FIELD_COUNT places
// without checking its index, so one mesh row too many would write past the end and one too few
// would leave a null pointer for callers to follow. A mesh row added or removed without changing
// the constant fails to compile here.
static_assert(std::ranges::count_if(FIELDS, is_mesh) == MESH_FIELD_COUNT);

// Collects the addresses of the mesh rows in table order. That order is what gives a mesh its
// number in mesh_index, so moving mesh rows about in the table renumbers them.
std::array<const dump_field *, MESH_FIELD_COUNT> find_meshes()
{
    std::array<const dump_field *, MESH_FIELD_COUNT> out{};
    size_t n = 0;
    for (const dump_field &f : FIELDS) {
        if (is_mesh(f)) {
            // n stays below MESH_FIELD_COUNT here, and every place is filled when the loop ends,
            // because the assertion above counts with the same is_mesh over the same rows.
            out[n++] = &f;
        }
    }
    return out;
}

// Marks a row that has no mesh number. It cannot be mistaken for one, as those run from 0 to
// MESH_FIELD_COUNT - 1; zero would not serve, being the number of the first mesh.
constexpr size_t NOT_A_MESH = SIZE_MAX;

// The place among the meshes of each row of the table, NOT_A_MESH for the other rows.
std::array<size_t, std::size(FIELDS)> index_meshes()
{
    std::array<size_t, std::size(FIELDS)> out{};
    // Needed before the numbers are entered: the braces above set every place to 0, which would
    // make each row that is not a mesh look like mesh 0.
    out.fill(NOT_A_MESH);
    // Takes the list from mesh_fields and does not scan the table again, so a mesh's number is by
    // construction its place in the span that callers see. The call also builds that list if
    // nobody has asked for it yet; mesh_fields does not call back into here, so the two first-time
    // set-ups cannot wait on each other.
    const std::span<const dump_field *const> all = mesh_fields();
    for (size_t m = 0; m < all.size(); ++m) {
        // Subtracting two pointers into FIELDS counts rows, not bytes, and is never negative here
        // since every mesh pointer was taken from the table. With the r row of lens_shading, which
        // stands at row 23, as the first mesh, out[23] becomes 0 while out[22], the block's flag,
        // keeps NOT_A_MESH.
        out[static_cast<size_t>(all[m] - std::begin(FIELDS))] = m;
    }
    return out;
}

} // namespace

// The span views the static table itself. Callers should pass on references to these rows and not
// copies of them: mesh_index knows a row only by its address, and block_of finds it fastest that
// way.
std::span<const dump_field> dump_fields()
{
    return FIELDS;
}

// Picks a ready-made span, with no search after the first call. It relies on block_index giving
// the block's place in BLOCKS, the index under which group_rows stored the rows. A block without
// rows gives an empty span, so a caller should not take its front unchecked.
std::span<const dump_field> fields_of(const block_layout &block)
{
    return rows_by_block().rows[block_index(block)];
}

// Finds the block in two steps: first by where the field lies in memory, which takes a few address
// comparisons and no text, then by the key the field carries. The second step serves a dump_field
// that is not itself a row of the table, such as a copy of one.
const block_layout &block_of(const dump_field &field)
{
    // The rows of one block lie together: the block whose rows hold the field.
    const block_rows &rows = rows_by_block();
    for (size_t b = 0; b < BLOCK_COUNT; ++b) {
        const std::span<const dump_field> r = rows.rows[b];
        // The empty test has to come first, because front and back of an empty span are undefined.
        // Both ends count as inside, since back is the last row itself and not one past it.
        // gr_over_gb, at row 19, is beyond module_info's last row, 10, but lies within 11 to 21,
        // so white_balance is the answer.
        if (!r.empty() && &field >= &r.front() && &field <= &r.back()) {
            return BLOCKS[b];
        }
    }
    // Reached when no block's run of rows holds the field's address. The key must not be null
    // here: a row of the table is checked for that while compiling, a dump_field made elsewhere is
    // not.
    const block_layout *b = find_block(std::string_view(field.block));
    // The function returns a reference and so has no way to say "none". An unknown key is treated
    // as a mistake in the program and thrown as a logic_error, unlike in find_field, where a miss
    // is an ordinary result.
    if (b == nullptr) {
        throw std::logic_error(std::string("a field of no block: ") + field.block);
    }
    return *b;
}

// Goes through the rows from the top and gives the first that matches both names. The block is
// needed because "flag" and "checksum" occur in several blocks. Should two rows of one block ever
// share a name, the later one could not be reached by this lookup.
const dump_field *find_field(std::string_view block, std::string_view name)
{
    for (const dump_field &f : FIELDS) {
        // Both comparisons are of whole strings and mind the case. The dot in a name such as
        // "pdccc.width" is an ordinary character, not a path to be split, and the label is not
        // looked at: "PDCCC width" finds nothing.
        if (block == f.block && name == f.name) {
            return &f;
        }
    }
    // A null pointer means that no row has these names, so callers have to test the result before
    // using it. A pointer that is not null refers to the table's own row and can be given to
    // block_of or mesh_index.
    return nullptr;
}

std::span<const dump_field *const> mesh_fields()
{
    // Static because the span returned only views this array; a local one would be gone when the
    // function returns. The pointers are in turn to rows of FIELDS, so neither the list nor what
    // it points to ever moves.
    static const std::array<const dump_field *, MESH_FIELD_COUNT> meshes = find_meshes();
    return meshes;
}

// Gives the mesh's place in mesh_fields() by one table look-up, so that
// mesh_fields()[mesh_index(f)] is f itself for every mesh row. Anything else throws, including a
// copy of a mesh row, whose address lies outside the table; block_of differs here in falling back
// on the names.
size_t mesh_index(const dump_field &mesh)
{
    // A row's place in the table, by its address: the field is one of the table's rows.
    static const std::array<size_t, std::size(FIELDS)> by_row = index_meshes();
    // The built-in < on pointers has a specified result only within one array, and the field may
    // come from anywhere. std::less orders all pointers consistently, which makes the range test
    // below meaningful for a field outside the table.
    const std::less<const dump_field *> before;
    // The range is half open: the first row counts as inside, and the address one past the last
    // row as outside, since by_row has no entry for it.
    const bool in_table = !before(&mesh, std::begin(FIELDS)) && before(&mesh, std::end(FIELDS));
    // The subtraction is made only once the field is known to be in the table, because the
    // difference of pointers into different arrays is undefined and could give an index outside
    // by_row. A field from elsewhere takes the same mark as a row that is not a mesh.
    const size_t m =
        in_table ? by_row[static_cast<size_t>(&mesh - std::begin(FIELDS))] : NOT_A_MESH;
    // Both failures meet in this one test: a field outside the table, and a row of it such as a
    // checksum or the PDCCC coefficients. Throwing keeps NOT_A_MESH from reaching a caller, who
    // would use it as an index.
    if (m == NOT_A_MESH) {
        throw std::logic_error(std::string("not a mesh: ") + mesh.name);
    }
    return m;
}

} // namespace hostemu
