// The field table of the reference layout, the reading of a field's stored and decoded
// elements, the derived fields and the figures of a mesh.
#include "reference_fields.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <charconv>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace hostemu {
namespace {

// Shared by made_date and the bias of the year row, so both give the same year: a stored 18
// becomes 2018 in each.
constexpr int MODULE_YEAR_BIAS = 2000; // the year byte holds the last two digits
// The lens-shading rows point into table 0 only, so a decoded channel is read from the first of
// the four tables. Whether the other three agree with it is told separately by
// lsc_tables_identical.
constexpr size_t LSC_TABLE_0_OFFSET = offsetof(calibration_record, lsc_tables);

// Appends n in decimal, in at least digits digits, to a text value; the texts of the
// dates take at most 13 of its 24 bytes ("20255/255/255").
void put_number(field_value &v, size_t &at, unsigned n, long digits)
{
    // A 32-bit unsigned has at most 10 decimal digits, so to_chars has room enough and its error
    // code needs no look. It writes no terminating zero, which is why r.ptr has to mark the end of
    // the digits.
    char text[16];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, n);
    // Zeros are put in front until the wanted width is reached: 7 in 2 digits becomes 07. A longer
    // number is written whole and not cut, so 255 in 2 digits stays 255. The position at moves on
    // with each character, and the next put call goes on from there.
    for (long length = r.ptr - text; length < digits; ++length) {
        v.text[at++] = '0';
    }
    for (const char *c = text; c < r.ptr; ++c) {
        v.text[at++] = *c;
    }
}

// Works with put_number on the same value and the same position, which the caller starts at 0.
// Neither checks the room left in text, so a new text field must keep its longest result within
// the 24 bytes.
void put_char(field_value &v, size_t &at, char c)
{
    v.text[at++] = c;
}

field_value yes_no(bool yes)
{
    field_value v;
    v.type = field_type::boolean;
    v.yes = yes;
    return v;
}

// "YYYY-MM-DD", as "%04u-%02u-%02u" writes it.
field_value made_date(const dump_sources &s)
{
    // The year is biased and written in 4 digits, month and day in 2. The bytes are not held
    // against a calendar: 0 gives 00 and 255 gives three digits, so the longest text is 4 + 1 + 3
    // + 1 + 3 = 12 characters.
    field_value v;
    v.type = field_type::text;
    size_t at = 0;
    put_number(v, at, MODULE_YEAR_BIAS + s.image[YEAR_OFFSET], 4);
    put_char(v, at, '-');
    put_number(v, at, s.image[MONTH_OFFSET], 2);
    put_char(v, at, '-');
    put_number(v, at, s.image[DAY_OFFSET], 2);
    return v;
}

// The library logs "20%d/%d/%d" of the plain bytes: year 5 gives 205.
field_value logged_date(const dump_sources &s)
{
    // Unlike made_date, this puts the fixed characters 2 and 0 in front instead of adding 2000,
    // and asks for one digit, so nothing is padded. A year byte of 18 gives 2018 either way, while
    // 100 gives 20100 here and 2100 there.
    field_value v;
    v.type = field_type::text;
    size_t at = 0;
    put_char(v, at, '2');
    put_char(v, at, '0');
    put_number(v, at, s.image[YEAR_OFFSET], 1);
    put_char(v, at, '/');
    put_number(v, at, s.image[MONTH_OFFSET], 1);
    put_char(v, at, '/');
    put_number(v, at, s.image[DAY_OFFSET], 1);
    return v;
}

// Compares bits and not values, which is the right test for entries that are copies of one ratio.
// Entries with the same NaN bits count as equal, which == would deny, and +0 and -0 count as
// different, which == would call equal. The reference to an array fixes the length to
// AWB_RATIO_COUNT.
bool same_bits(const float (&entries)[AWB_RATIO_COUNT])
{
    return std::all_of(std::begin(entries), std::end(entries), [&](float f) {
        return std::bit_cast<uint32_t>(f) == std::bit_cast<uint32_t>(entries[0]);
    });
}

field_value r_gr_entries_equal(const dump_sources &s)
{
    return yes_no(same_bits(s.record->awb_r_over_gr));
}

field_value b_gb_entries_equal(const dump_sources &s)
{
    return yes_no(same_bits(s.record->awb_b_over_gb));
}

// Holds tables 1 to 3 against table 0. The gains are compared by their bytes, so NaNs and signed
// zeros are treated as in same_bits. The two pad bytes at 2..3 are left out, as they are the
// host's and may differ between tables; a single memcmp over a whole lsc_table would take them in.
field_value lsc_tables_identical(const dump_sources &s)
{
    const lsc_table &first = s.record->lsc_tables[0];
    bool identical = true;
    for (size_t i = 1; i < LSC_TABLE_COUNT; ++i) {
        const lsc_table &t = s.record->lsc_tables[i];
        identical = identical && t.mesh_size == first.mesh_size &&
                    std::memcmp(t.r_gain, first.r_gain, sizeof t.r_gain) == 0 &&
                    std::memcmp(t.gr_gain, first.gr_gain, sizeof t.gr_gain) == 0 &&
                    std::memcmp(t.gb_gain, first.gb_gain, sizeof t.gb_gain) == 0 &&
                    std::memcmp(t.b_gain, first.b_gain, sizeof t.b_gain) == 0;
    }
    return yes_no(identical);
}

// One operand is widened to 64 bits first, so the result holds over the whole range of the codes:
// 32767 - (-32768) gives 65535, which an int16_t could not hold. A macro code below the infinity
// code gives a negative stroke.
field_value af_stroke(const dump_sources &s)
{
    field_value v;
    v.type = field_type::integer;
    v.integer = int64_t{s.record->af_macro_dac} - s.record->af_infinity_dac;
    return v;
}

// The readers below are driven by these rows. Rows of one block must stay together, since
// group_rows takes one unbroken run for each block; a name has to be unique within its block only.
// For a decoded value derive comes first, then record_offset, then the image with divisor or bias.
// So r_gr, which has a record offset, is read as the record holds it, while gb_gr, which has none,
// is divided on reading. Rows that are NOT_STORED have image_type none.
const dump_field FIELDS[] = {
    {
        .block = "module_info",
        .name = "flag",
        .label = "flag",
        .role = field_role::flag,
        .image_offset = MODULE_FLAG_OFFSET,
        .image_type = field_type::u8,
        .record_offset = NOT_IN_RECORD,
        .decoded_type = field_type::u8,
        .count = 1,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "byte",
        .base = field_base::hex,
        .shown = SHOWN_NOWHERE,
        .build_default = FLAG_PRESENT,
        .derive = nullptr,
        .meaning = "1: the block is present; any other value: empty",
    },
    {
        .block = "module_info",
        .name = "module_id",
        .label = "module id",
        .role = field_role::value,
        .image_offset = MODULE_ID_OFFSET,
        .image_type = field_type::u8,
        .record_offset = NOT_IN_RECORD,
        .decoded_type = field_type::u8,
        .count = 1,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "byte",
        .base = field_base::hex,
        .shown = SHOWN_EVERYWHERE | SHOWN_COUNTED,
        .build_default = 0,
        .derive = nullptr,
        .meaning = "the module's id",
    },
    {
        .block = "module_info",
        .name = "lens_id",
        .label = "lens id",
        .role = field_role::value,
        .image_offset = LENS_ID_OFFSET,
        .image_type = field_type::u8,
        .record_offset = NOT_IN_RECORD,
        .decoded_type = field_type::u8,
        .count = 1,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "byte",
        .base = field_base::hex,
        .shown = SHOWN_EVERYWHERE | SHOWN_COUNTED,
        .build_default = 0,
        .derive = nullptr,
        .meaning = "the lens's id",
    },
    {
        .block = "module_info",
        .name = "vcm_id",
        .label = "VCM id",
        .role = field_role::value,
        .image_offset = VCM_ID_OFFSET,
        .image_type = field_type::u8,
        .record_offset = NOT_IN_RECORD,
        .decoded_type = field_type::u8,
        .count = 1,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "byte",
        .base = field_base::hex,
        .shown = SHOWN_EVERYWHERE,
        .build_default = 0,
        .derive = nullptr,
        .meaning = "the voice-coil motor's id",
    },
    {
        .block = "module_info",
        .name = "ois_vendor_id",
        .label = "OIS vendor id",
        .role = field_role::value,
        .image_offset = OIS_VENDOR_ID_OFFSET,
        .image_type = field_type::u8,
        .record_offset = NOT_IN_RECORD,
        .decoded_type = field_type::u8,
        .count = 1,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "byte",
        .base = field_base::hex,
        .shown = SHOWN_EVERYWHERE,
        .build_default = 0,
        .derive = nullptr,
        .meaning = "the optical image stabiliser's vendor id",
    },
    {
        .block = "module_info",
        .name = "year",
        .label = "year",
        .role = field_role::value,
        .image_offset = YEAR_OFFSET,
        .image_type = field_type::u8,
        .record_offset = NOT_IN_RECORD,
        .decoded_type = field_type::u8,
        .count = 1,
        .divisor = 1.0f,
        .bias = MODULE_YEAR_BIAS,
        .unit = "year",
        .base = field_base::decimal,
        .shown = SHOWN_JSON,
        .build_default = 0,
        .derive = nullptr,
        .meaning = "year made: 2000 + the stored byte (its last two digits)",
    },
    {
        .block = "module_info",
        .name = "month",
        .label = "month",
        .role = field_role::value,
        .image_offset = MONTH_OFFSET,
        .image_type = field_type::u8,
        .record_offset = NOT_IN_RECORD,
        .decoded_type = field_type::u8,
        .count = 1,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "month",
        .base = field_base::decimal,
        .shown = SHOWN_JSON,
        .build_default = 1,
        .derive = nullptr,
        .meaning = "month made, as stored (1..12 on a sound module)",
    },
    {
        .block = "module_info",
        .name = "day",
        .label = "day",
        .role = field_role::value,
        .image_offset = DAY_OFFSET,
        .image_type = field_type::u8,
        .record_offset = NOT_IN_RECORD,
        .decoded_type = field_type::u8,
        .count = 1,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "day",
        .base = field_base::decimal,
        .shown = SHOWN_JSON,
        .build_default = 1,
        .derive = nullptr,
        .meaning = "day made, as stored (1..31 on a sound module)",
    },
    {
        .block = "module_info",
        .name = "checksum",
        .label = "checksum",
        .role = field_role::checksum,
        .image_offset = MODULE_SUM_OFFSET,
        .image_type = field_type::u8,
        .record_offset = NOT_IN_RECORD,
        .decoded_type = field_type::u8,
        .count = 1,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "byte",
        .base = field_base::hex,
        .shown = SHOWN_NOWHERE,
        .build_default = NO_DEFAULT,
        .derive = nullptr,
        .meaning = "sum of bytes 1..7, low 8 bits",
    },
    {
        .block = "module_info",
        .name = "date",
        .label = "made",
        .role = field_role::value,
        .image_offset = NOT_STORED,
        .image_type = field_type::none,
        .record_offset = NOT_IN_RECORD,
        .decoded_type = field_type::text,
        .count = 1,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "YYYY-MM-DD",
        .base = field_base::decimal,
        .shown = SHOWN_EVERYWHERE,
        .build_default = NO_DEFAULT,
        .derive = made_date,
        .meaning = "the date made, from the year, month and day bytes",
    },
    {
        .block = "module_info",
        .name = "logged_date",
        .label = "logged as",
        .role = field_role::value,
        .image_offset = NOT_STORED,
        .image_type = field_type::none,
        .record_offset = NOT_IN_RECORD,
        .decoded_type = field_type::text,
        .count = 1,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "text",
        .base = field_base::decimal,
        .shown = SHOWN_REPORT | SHOWN_JSON,
        .build_default = NO_DEFAULT,
        .derive = logged_date,
        .meaning =
            "the date as the library logs it: \"20%d/%d/%d\" of the plain bytes (year 5 gives 205)",
    },
    {
        .block = "white_balance",
        .name = "flag",
        .label = "flag",
        .role = field_role::flag,
        .image_offset = WB_FLAG_OFFSET,
        .image_type = field_type::u8,
        .record_offset = NOT_IN_RECORD,
        .decoded_type = field_type::u8,
        .count = 1,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "byte",
        .base = field_base::hex,
        .shown = SHOWN_NOWHERE,
        .build_default = FLAG_PRESENT,
        .derive = nullptr,
        .meaning = "1: the block is present; any other value: empty",
    },
    {
        .block = "white_balance",
        .name = "r_gr",
        .label = "R/Gr",
        .role = field_role::value,
        .image_offset = WB_R_GR_OFFSET,
        .image_type = field_type::u16,
        .record_offset = offsetof(calibration_record, awb_r_over_gr),
        .decoded_type = field_type::f32,
        .count = 1,
        .divisor = WB_RATIO_SCALE,
        .bias = 0,
        .unit = "ratio",
        .base = field_base::decimal6,
        .shown = SHOWN_EVERYWHERE,
        .build_default = NO_DEFAULT,
        .derive = nullptr,
        .meaning =
            "the module's R/Gr ratio: stored x 1023; decoded into every entry of the record's awb_r_over_gr",
    },
    {
        .block = "white_balance",
        .name = "b_gb",
        .label = "B/Gb",
        .role = field_role::value,
        .image_offset = WB_B_GB_OFFSET,
        .image_type = field_type::u16,
        .record_offset = offsetof(calibration_record, awb_b_over_gb),
        .decoded_type = field_type::f32,
        .count = 1,
        .divisor = WB_RATIO_SCALE,
        .bias = 0,
        .unit = "ratio",
        .base = field_base::decimal6,
        .shown = SHOWN_EVERYWHERE,
        .build_default = NO_DEFAULT,
        .derive = nullptr,
        .meaning =
            "the module's B/Gb ratio: stored x 1023; decoded into every entry of the record's awb_b_over_gb",
    },
    {
        .block = "white_balance",
        .name = "gb_gr",
        .label = "Gb/Gr",
        .role = field_role::value,
        .image_offset = WB_GB_GR_OFFSET,
        .image_type = field_type::u16,
        .record_offset = NOT_IN_RECORD,
        .decoded_type = field_type::f32,
        .count = 1,
        .divisor = WB_RATIO_SCALE,
        .bias = 0,
        .unit = "ratio",
        .base = field_base::decimal6,
        .shown = SHOWN_EVERYWHERE,
        .build_default = NO_DEFAULT,
        .derive = nullptr,
        .meaning =
            "the module's Gb/Gr ratio: stored x 1023 (the record holds its inverse, gr_over_gb)",
    },
    {
        .block = "white_balance",
        .name = "golden_r_gr",
        .label = "golden R/Gr",
        .role = field_role::value,
        .image_offset = WB_GOLDEN_R_GR_OFFSET,
        .image_type = field_type::u16,
        .record_offset = NOT_IN_RECORD,
        .decoded_type = field_type::f32,
        .count = 1,
        .divisor = WB_RATIO_SCALE,
        .bias = 0,
        .unit = "ratio",
        .base = field_base::decimal6,
        .shown = SHOWN_EVERYWHERE,
        .build_default = NO_DEFAULT,
        .derive = nullptr,
        .meaning =
            "the golden sample's R/Gr ratio: stored x 1023; logged, never stored in the record",
    },
    {
        .block = "white_balance",
        .name = "golden_b_gr",
        .label = "golden B/Gr",
        .role = field_role::value,
        .image_offset = WB_GOLDEN_B_GR_OFFSET,
        .image_type = field_type::u16,
        .record_offset = NOT_IN_RECORD,
        .decoded_type = field_type::f32,
        .count = 1,
        .divisor = WB_RATIO_SCALE,
        .bias = 0,
        .unit = "ratio",
        .base = field_base::decimal6,
        .shown = SHOWN_EVERYWHERE,
        .build_default = NO_DEFAULT,
        .derive = nullptr,
        .meaning =
            "the golden sample's B/Gr ratio: stored x 1023; logged, never stored in the record",
    },
    {
        .block = "white_balance",
        .name = "golden_gb_gr",
        .label = "golden Gb/Gr",
        .role = field_role::value,
        .image_offset = WB_GOLDEN_GB_GR_OFFSET,
        .image_type = field_type::u16,
        .record_offset = NOT_IN_RECORD,
        .decoded_type = field_type::f32,
        .count = 1,
        .divisor = WB_RATIO_SCALE,
        .bias = 0,
        .unit = "ratio",
        .base = field_base::decimal6,
        .shown = SHOWN_EVERYWHERE,
        .build_default = NO_DEFAULT,
        .derive = nullptr,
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
        .record_offset = NOT_IN_RECORD,
        .decoded_type = field_type::u8,
        .count = 1,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "byte",
        .base = field_base::hex,
        .shown = SHOWN_NOWHERE,
        .build_default = NO_DEFAULT,
        .derive = nullptr,
        .meaning = "sum of bytes 26..37, low 8 bits",
    },
    {
        .block = "white_balance",
        .name = "gr_over_gb",
        .label = "Gr/Gb",
        .role = field_role::value,
        .image_offset = NOT_STORED,
        .image_type = field_type::none,
        .record_offset = offsetof(calibration_record, awb_gr_over_gb),
        .decoded_type = field_type::f32,
        .count = 1,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "ratio",
        .base = field_base::decimal6,
        .shown = SHOWN_EVERYWHERE,
        .build_default = NO_DEFAULT,
        .derive = nullptr,
        .meaning = "the record's awb_gr_over_gb: 1 / (Gb/Gr); +inf for a stored 0",
    },
    {
        .block = "white_balance",
        .name = "r_gr_entries_equal",
        .label = "R/Gr entries equal",
        .role = field_role::value,
        .image_offset = NOT_STORED,
        .image_type = field_type::none,
        .record_offset = NOT_IN_RECORD,
        .decoded_type = field_type::boolean,
        .count = 1,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "bool",
        .base = field_base::decimal,
        .shown = SHOWN_JSON,
        .build_default = NO_DEFAULT,
        .derive = r_gr_entries_equal,
        .meaning = "the record's 16 R/Gr entries hold the same bits",
    },
    {
        .block = "white_balance",
        .name = "b_gb_entries_equal",
        .label = "B/Gb entries equal",
        .role = field_role::value,
        .image_offset = NOT_STORED,
        .image_type = field_type::none,
        .record_offset = NOT_IN_RECORD,
        .decoded_type = field_type::boolean,
        .count = 1,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "bool",
        .base = field_base::decimal,
        .shown = SHOWN_JSON,
        .build_default = NO_DEFAULT,
        .derive = b_gb_entries_equal,
        .meaning = "the record's 16 B/Gb entries hold the same bits",
    },
    {
        .block = "lens_shading",
        .name = "flag",
        .label = "flag",
        .role = field_role::flag,
        .image_offset = LSC_FLAG_OFFSET,
        .image_type = field_type::u8,
        .record_offset = NOT_IN_RECORD,
        .decoded_type = field_type::u8,
        .count = 1,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "byte",
        .base = field_base::hex,
        .shown = SHOWN_NOWHERE,
        .build_default = FLAG_PRESENT,
        .derive = nullptr,
        .meaning = "1: the block is present; any other value: empty",
    },
    {
        .block = "lens_shading",
        .name = "r",
        .label = "R",
        .role = field_role::value,
        .image_offset = LSC_R_OFFSET,
        .image_type = field_type::u16,
        .record_offset = LSC_TABLE_0_OFFSET + offsetof(lsc_table, r_gain),
        .decoded_type = field_type::f32,
        .count = MESH_COUNT,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "gain",
        .base = field_base::decimal,
        .shown = SHOWN_EVERYWHERE,
        .build_default = NO_DEFAULT,
        .derive = nullptr,
        .meaning =
            "the R channel's gains: 13 rows of 17 words; decoded into each of the record's four tables",
    },
    {
        .block = "lens_shading",
        .name = "gr",
        .label = "Gr",
        .role = field_role::value,
        .image_offset = LSC_GR_OFFSET,
        .image_type = field_type::u16,
        .record_offset = LSC_TABLE_0_OFFSET + offsetof(lsc_table, gr_gain),
        .decoded_type = field_type::f32,
        .count = MESH_COUNT,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "gain",
        .base = field_base::decimal,
        .shown = SHOWN_EVERYWHERE,
        .build_default = NO_DEFAULT,
        .derive = nullptr,
        .meaning = "the Gr channel's gains, likewise",
    },
    {
        .block = "lens_shading",
        .name = "gb",
        .label = "Gb",
        .role = field_role::value,
        .image_offset = LSC_GB_OFFSET,
        .image_type = field_type::u16,
        .record_offset = LSC_TABLE_0_OFFSET + offsetof(lsc_table, gb_gain),
        .decoded_type = field_type::f32,
        .count = MESH_COUNT,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "gain",
        .base = field_base::decimal,
        .shown = SHOWN_EVERYWHERE,
        .build_default = NO_DEFAULT,
        .derive = nullptr,
        .meaning = "the Gb channel's gains, likewise",
    },
    {
        .block = "lens_shading",
        .name = "b",
        .label = "B",
        .role = field_role::value,
        .image_offset = LSC_B_OFFSET,
        .image_type = field_type::u16,
        .record_offset = LSC_TABLE_0_OFFSET + offsetof(lsc_table, b_gain),
        .decoded_type = field_type::f32,
        .count = MESH_COUNT,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "gain",
        .base = field_base::decimal,
        .shown = SHOWN_EVERYWHERE,
        .build_default = NO_DEFAULT,
        .derive = nullptr,
        .meaning = "the B channel's gains, likewise",
    },
    {
        .block = "lens_shading",
        .name = "checksum",
        .label = "checksum",
        .role = field_role::checksum,
        .image_offset = LSC_SUM_OFFSET,
        .image_type = field_type::u8,
        .record_offset = NOT_IN_RECORD,
        .decoded_type = field_type::u8,
        .count = 1,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "byte",
        .base = field_base::hex,
        .shown = SHOWN_NOWHERE,
        .build_default = NO_DEFAULT,
        .derive = nullptr,
        .meaning = "sum of bytes 40..1807, low 8 bits",
    },
    {
        .block = "lens_shading",
        .name = "mesh_size",
        .label = "mesh size",
        .role = field_role::value,
        .image_offset = NOT_STORED,
        .image_type = field_type::none,
        .record_offset = LSC_TABLE_0_OFFSET + offsetof(lsc_table, mesh_size),
        .decoded_type = field_type::s16,
        .count = 1,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "cells",
        .base = field_base::decimal,
        .shown = SHOWN_REPORT | SHOWN_JSON,
        .build_default = NO_DEFAULT,
        .derive = nullptr,
        .meaning = "the record's cells a channel (221)",
    },
    {
        .block = "lens_shading",
        .name = "tables_identical",
        .label = "tables identical",
        .role = field_role::value,
        .image_offset = NOT_STORED,
        .image_type = field_type::none,
        .record_offset = NOT_IN_RECORD,
        .decoded_type = field_type::boolean,
        .count = 1,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "bool",
        .base = field_base::decimal,
        .shown = SHOWN_REPORT | SHOWN_JSON,
        .build_default = NO_DEFAULT,
        .derive = lsc_tables_identical,
        .meaning = "the record's four tables hold the same",
    },
    {
        .block = "auto_focus",
        .name = "flag",
        .label = "flag",
        .role = field_role::flag,
        .image_offset = AF_FLAG_OFFSET,
        .image_type = field_type::u8,
        .record_offset = NOT_IN_RECORD,
        .decoded_type = field_type::u8,
        .count = 1,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "byte",
        .base = field_base::hex,
        .shown = SHOWN_NOWHERE,
        .build_default = FLAG_PRESENT,
        .derive = nullptr,
        .meaning = "1: the block is present; any other value: empty",
    },
    {
        .block = "auto_focus",
        .name = "infinity",
        .label = "infinity",
        .role = field_role::value,
        .image_offset = AF_INFINITY_OFFSET,
        .image_type = field_type::s16,
        .record_offset = offsetof(calibration_record, af_infinity_dac),
        .decoded_type = field_type::s16,
        .count = 1,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "DAC code",
        .base = field_base::decimal,
        .shown = SHOWN_EVERYWHERE,
        .build_default = NO_DEFAULT,
        .derive = nullptr,
        .meaning = "the actuator's infinity code; decoded into af_infinity_dac",
    },
    {
        .block = "auto_focus",
        .name = "macro",
        .label = "macro",
        .role = field_role::value,
        .image_offset = AF_MACRO_OFFSET,
        .image_type = field_type::s16,
        .record_offset = offsetof(calibration_record, af_macro_dac),
        .decoded_type = field_type::s16,
        .count = 1,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "DAC code",
        .base = field_base::decimal,
        .shown = SHOWN_EVERYWHERE,
        .build_default = NO_DEFAULT,
        .derive = nullptr,
        .meaning = "the actuator's macro code; decoded into af_macro_dac",
    },
    {
        .block = "auto_focus",
        .name = "checksum",
        .label = "checksum",
        .role = field_role::checksum,
        .image_offset = AF_SUM_OFFSET,
        .image_type = field_type::u8,
        .record_offset = NOT_IN_RECORD,
        .decoded_type = field_type::u8,
        .count = 1,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "byte",
        .base = field_base::hex,
        .shown = SHOWN_NOWHERE,
        .build_default = NO_DEFAULT,
        .derive = nullptr,
        .meaning = "sum of bytes 13..19, low 8 bits (13, 18 and 19 are summed, never decoded)",
    },
    {
        .block = "auto_focus",
        .name = "start",
        .label = "start",
        .role = field_role::value,
        .image_offset = NOT_STORED,
        .image_type = field_type::none,
        .record_offset = offsetof(calibration_record, af_starting_dac),
        .decoded_type = field_type::s16,
        .count = 1,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "DAC code",
        .base = field_base::decimal,
        .shown = SHOWN_EVERYWHERE,
        .build_default = NO_DEFAULT,
        .derive = nullptr,
        .meaning = "the record's af_starting_dac: the infinity code",
    },
    {
        .block = "auto_focus",
        .name = "infinity_margin",
        .label = "infinity margin",
        .role = field_role::value,
        .image_offset = NOT_STORED,
        .image_type = field_type::none,
        .record_offset = offsetof(calibration_record, af_infinity_margin),
        .decoded_type = field_type::f32,
        .count = 1,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "ratio",
        .base = field_base::decimal6,
        .shown = SHOWN_EVERYWHERE,
        .build_default = NO_DEFAULT,
        .derive = nullptr,
        .meaning =
            "the record's af_infinity_margin: negative zero unless the infinity code is negative",
    },
    {
        .block = "auto_focus",
        .name = "macro_margin",
        .label = "macro margin",
        .role = field_role::value,
        .image_offset = NOT_STORED,
        .image_type = field_type::none,
        .record_offset = offsetof(calibration_record, af_macro_margin),
        .decoded_type = field_type::f32,
        .count = 1,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "ratio",
        .base = field_base::decimal6,
        .shown = SHOWN_EVERYWHERE,
        .build_default = NO_DEFAULT,
        .derive = nullptr,
        .meaning = "the record's af_macro_margin: always 0.15",
    },
    {
        .block = "auto_focus",
        .name = "stroke",
        .label = "stroke",
        .role = field_role::value,
        .image_offset = NOT_STORED,
        .image_type = field_type::none,
        .record_offset = NOT_IN_RECORD,
        .decoded_type = field_type::integer,
        .count = 1,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "DAC codes",
        .base = field_base::decimal,
        .shown = SHOWN_EVERYWHERE,
        .build_default = NO_DEFAULT,
        .derive = af_stroke,
        .meaning = "macro - infinity, from the record",
    },
    {
        .block = "pdaf",
        .name = "flag",
        .label = "flag",
        .role = field_role::flag,
        .image_offset = PDAF_FLAG_OFFSET,
        .image_type = field_type::u8,
        .record_offset = NOT_IN_RECORD,
        .decoded_type = field_type::u8,
        .count = 1,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "byte",
        .base = field_base::hex,
        .shown = SHOWN_NOWHERE,
        .build_default = FLAG_PRESENT,
        .derive = nullptr,
        .meaning = "1: the block is present; any other value: empty",
    },
    {
        .block = "pdaf",
        .name = "version",
        .label = "version",
        .role = field_role::value,
        .image_offset = PDAF_VERSION_OFFSET,
        .image_type = field_type::u16,
        .record_offset = offsetof(calibration_record, VersionNum),
        .decoded_type = field_type::u16,
        .count = 1,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "word",
        .base = field_base::decimal,
        .shown = SHOWN_EVERYWHERE,
        .build_default = NO_DEFAULT,
        .derive = nullptr,
        .meaning = "the PDAF data version; decoded into VersionNum",
    },
    {
        .block = "pdaf",
        .name = "map_width",
        .label = "map width",
        .role = field_role::value,
        .image_offset = PDAF_MAP_WIDTH_OFFSET,
        .image_type = field_type::u16,
        .record_offset = offsetof(calibration_record, MapWidth),
        .decoded_type = field_type::u16,
        .count = 1,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "cells",
        .base = field_base::decimal,
        .shown = SHOWN_EVERYWHERE,
        .build_default = NO_DEFAULT,
        .derive = nullptr,
        .meaning = "the gain maps' width; decoded into MapWidth",
    },
    {
        .block = "pdaf",
        .name = "map_height",
        .label = "map height",
        .role = field_role::value,
        .image_offset = PDAF_MAP_HEIGHT_OFFSET,
        .image_type = field_type::u16,
        .record_offset = offsetof(calibration_record, MapHeight),
        .decoded_type = field_type::u16,
        .count = 1,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "cells",
        .base = field_base::decimal,
        .shown = SHOWN_EVERYWHERE,
        .build_default = NO_DEFAULT,
        .derive = nullptr,
        .meaning = "the gain maps' height; decoded into MapHeight",
    },
    {
        .block = "pdaf",
        .name = "left",
        .label = "left gain",
        .role = field_role::value,
        .image_offset = PDAF_LEFT_OFFSET,
        .image_type = field_type::u16,
        .record_offset = offsetof(calibration_record, Left_GainMap),
        .decoded_type = field_type::u16,
        .count = MESH_COUNT,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "gain",
        .base = field_base::decimal,
        .shown = SHOWN_EVERYWHERE,
        .build_default = NO_DEFAULT,
        .derive = nullptr,
        .meaning =
            "the left gain map: 13 rows of 17 words; decoded into the first 221 entries of Left_GainMap",
    },
    {
        .block = "pdaf",
        .name = "right",
        .label = "right gain",
        .role = field_role::value,
        .image_offset = PDAF_RIGHT_OFFSET,
        .image_type = field_type::u16,
        .record_offset = offsetof(calibration_record, Right_GainMap),
        .decoded_type = field_type::u16,
        .count = MESH_COUNT,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "gain",
        .base = field_base::decimal,
        .shown = SHOWN_EVERYWHERE,
        .build_default = NO_DEFAULT,
        .derive = nullptr,
        .meaning = "the right gain map, likewise into Right_GainMap",
    },
    {
        .block = "pdaf",
        .name = "pdccc.q_format",
        .label = "PDCCC Q format",
        .role = field_role::value,
        .image_offset = PDCCC_Q_FORMAT_OFFSET,
        .image_type = field_type::u16,
        .record_offset = offsetof(calibration_record, pdccc_q_format),
        .decoded_type = field_type::u16,
        .count = 1,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "word",
        .base = field_base::decimal,
        .shown = SHOWN_EVERYWHERE,
        .build_default = NO_DEFAULT,
        .derive = nullptr,
        .meaning = "the PDCCC coefficients' fixed-point Q format; decoded into pdccc_q_format",
    },
    {
        .block = "pdaf",
        .name = "pdccc.width",
        .label = "PDCCC width",
        .role = field_role::value,
        .image_offset = PDCCC_WIDTH_OFFSET,
        .image_type = field_type::u16,
        .record_offset = offsetof(calibration_record, pdccc_width),
        .decoded_type = field_type::u16,
        .count = 1,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "word",
        .base = field_base::decimal,
        .shown = SHOWN_EVERYWHERE,
        .build_default = NO_DEFAULT,
        .derive = nullptr,
        .meaning = "the PDCCC width; decoded into pdccc_width",
    },
    {
        .block = "pdaf",
        .name = "pdccc.height",
        .label = "PDCCC height",
        .role = field_role::value,
        .image_offset = PDCCC_HEIGHT_OFFSET,
        .image_type = field_type::u16,
        .record_offset = offsetof(calibration_record, pdccc_height),
        .decoded_type = field_type::u16,
        .count = 1,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "word",
        .base = field_base::decimal,
        .shown = SHOWN_EVERYWHERE,
        .build_default = NO_DEFAULT,
        .derive = nullptr,
        .meaning = "the PDCCC height; decoded into pdccc_height",
    },
    {
        .block = "pdaf",
        .name = "pdccc.coefficients",
        .label = "PDCCC coefficients",
        .role = field_role::value,
        .image_offset = PDCCC_COEFF_OFFSET,
        .image_type = field_type::s16,
        .record_offset = offsetof(calibration_record, pdccc_coeff),
        .decoded_type = field_type::s16,
        .count = PDCCC_COEFF_COUNT,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "code",
        .base = field_base::decimal,
        .shown = SHOWN_JSON,
        .build_default = 0,
        .derive = nullptr,
        .meaning = "the 48 PDCCC coefficients; decoded into pdccc_coeff",
    },
    {
        .block = "pdaf",
        .name = "gain_checksum_enable",
        .label = "gain checksum enable",
        .role = field_role::checksum_enable,
        .image_offset = PDAF_GAIN_SUM_ENABLE_OFFSET,
        .image_type = field_type::u8,
        .record_offset = NOT_IN_RECORD,
        .decoded_type = field_type::u8,
        .count = 1,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "byte",
        .base = field_base::hex,
        .shown = SHOWN_NOWHERE,
        .build_default = SUM_ENABLED,
        .derive = nullptr,
        .meaning = "1: the gain-map checksum counts; any other value skips it",
    },
    {
        .block = "pdaf",
        .name = "gain_checksum",
        .label = "gain checksum",
        .role = field_role::checksum,
        .image_offset = PDAF_GAIN_SUM_OFFSET,
        .image_type = field_type::u8,
        .record_offset = NOT_IN_RECORD,
        .decoded_type = field_type::u8,
        .count = 1,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "byte",
        .base = field_base::hex,
        .shown = SHOWN_NOWHERE,
        .build_default = NO_DEFAULT,
        .derive = nullptr,
        .meaning = "sum of bytes 1809..2699, low 8 bits",
    },
    {
        .block = "pdaf",
        .name = "pdccc_checksum_enable",
        .label = "PDCCC checksum enable",
        .role = field_role::checksum_enable,
        .image_offset = PDCCC_SUM_ENABLE_OFFSET,
        .image_type = field_type::u8,
        .record_offset = NOT_IN_RECORD,
        .decoded_type = field_type::u8,
        .count = 1,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "byte",
        .base = field_base::hex,
        .shown = SHOWN_NOWHERE,
        .build_default = SUM_ENABLED,
        .derive = nullptr,
        .meaning = "1: the PDCCC checksum counts; any other value skips it",
    },
    {
        .block = "pdaf",
        .name = "pdccc_checksum",
        .label = "PDCCC checksum",
        .role = field_role::checksum,
        .image_offset = PDCCC_SUM_OFFSET,
        .image_type = field_type::u8,
        .record_offset = NOT_IN_RECORD,
        .decoded_type = field_type::u8,
        .count = 1,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "byte",
        .base = field_base::hex,
        .shown = SHOWN_NOWHERE,
        .build_default = NO_DEFAULT,
        .derive = nullptr,
        .meaning = "sum of bytes 2700..2803, low 8 bits",
    },
    {
        .block = "dual_camera",
        .name = "flag",
        .label = "flag",
        .role = field_role::flag,
        .image_offset = DUALCAM_FLAG_OFFSET,
        .image_type = field_type::u8,
        .record_offset = NOT_IN_RECORD,
        .decoded_type = field_type::u8,
        .count = 1,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "byte",
        .base = field_base::hex,
        .shown = SHOWN_NOWHERE,
        .build_default = FLAG_PRESENT,
        .derive = nullptr,
        .meaning = "1: the block is present; any other value: empty",
    },
    {
        .block = "dual_camera",
        .name = "blob",
        .label = "blob",
        .role = field_role::value,
        .image_offset = DUALCAM_BLOB_OFFSET,
        .image_type = field_type::u8,
        .record_offset = NOT_IN_RECORD,
        .decoded_type = field_type::u8,
        .count = DUALCAM_BLOB_SIZE,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "bytes",
        .base = field_base::hex,
        .shown = SHOWN_NOWHERE,
        .build_default = ERASED_BYTE,
        .derive = nullptr,
        .meaning = "the dual-camera calibration, exported unchanged to the device's file",
    },
    {
        .block = "dual_camera",
        .name = "checksum",
        .label = "checksum",
        .role = field_role::checksum,
        .image_offset = DUALCAM_SUM_OFFSET,
        .image_type = field_type::u8,
        .record_offset = NOT_IN_RECORD,
        .decoded_type = field_type::u8,
        .count = 1,
        .divisor = 1.0f,
        .bias = 0,
        .unit = "byte",
        .base = field_base::hex,
        .shown = SHOWN_NOWHERE,
        .build_default = NO_DEFAULT,
        .derive = nullptr,
        .meaning = "sum of bytes 2806..4854, low 8 bits",
    },
};

// A mesh has a fixed number of cells, never zero, so the iterator can be read without a test. A
// cell replaces the kept one only if it is strictly smaller, and figures_of relies on that rule to
// come out with the same bits.
double cells_min(const mesh_cells &c)
{
    return *std::min_element(c.begin(), c.end());
}

double cells_max(const mesh_cells &c)
{
    return *std::max_element(c.begin(), c.end());
}

// Adds the cells from first to last. The rounding of a floating-point sum depends on the order, so
// any other way of summing that must agree with this one to the bit has to keep that order.
double cells_mean(const mesh_cells &c)
{
    double total = 0;
    for (double v : c) {
        total += v;
    }
    return total / static_cast<double>(c.size());
}

// Cell 6 * 17 + 8 = 110 of 0..220, with as many cells before it as after it.
double cells_centre(const mesh_cells &c)
{
    return c[MESH_CENTRE_CELL];
}

// The figures below read a mesh's cell i as cell(i): a mesh of doubles, or a mesh array
// of the record, widened as it is read.

// The mean of the four corner cells over the centre cell.
template <typename cell_reader> double corner_to_centre_of(const cell_reader &cell)
{
    // In a mesh held row by row, with 17 columns and 13 rows, the corners are cells 0, 16, 12 * 17
    // = 204 and 220. The result is a plain ratio: corners averaging 1500 over a centre of 1000
    // give 1.5. A centre of 0 is not caught, and the division then gives infinity or NaN.
    const double corners =
        (cell(0) + cell(MESH_COLS - 1) + cell((MESH_ROWS - 1) * MESH_COLS) + cell(MESH_COUNT - 1)) /
        4;
    return corners / cell(MESH_CENTRE_CELL);
}

// Averages count cells that lie step apart, which serves rows and columns alike. A step of 17 from
// cell 0 goes down the first column (0, 17, up to 204), and a step of 1 from cell 204 goes along
// the last row (204 to 220).
template <typename cell_reader>
double line_mean(const cell_reader &cell, size_t first, size_t step, size_t count)
{
    double total = 0;
    for (size_t i = 0; i < count; ++i) {
        total += cell(first + i * step);
    }
    return total / static_cast<double>(count);
}

// How far apart two means are: their difference over their mean, in per cent.
double percent_apart(double a, double b)
{
    // Either order of a and b gives the same result, so it tells how far apart they are but not
    // which is larger. Means of 90 and 110 lie 20 apart around 100, which gives 20 per cent. Two
    // means of 0 give 0 / 0, a NaN.
    return std::abs(a - b) / ((a + b) / 2) * 100;
}

template <typename cell_reader> double left_right_of(const cell_reader &cell)
{
    return percent_apart(line_mean(cell, 0, MESH_COLS, MESH_ROWS),
                         line_mean(cell, MESH_COLS - 1, MESH_COLS, MESH_ROWS));
}

template <typename cell_reader> double top_bottom_of(const cell_reader &cell)
{
    return percent_apart(line_mean(cell, 0, 1, MESH_COLS),
                         line_mean(cell, (MESH_ROWS - 1) * MESH_COLS, 1, MESH_COLS));
}

// A plain function around the template, because the statistics table needs one address that takes
// mesh_cells. figure_of recognises the statistic by that address and then calls the template
// itself with its own way of reading cells.
double corner_to_centre(const mesh_cells &c)
{
    return corner_to_centre_of([&c](size_t i) { return c[i]; });
}

double left_right(const mesh_cells &c)
{
    return left_right_of([&c](size_t i) { return c[i]; });
}

double top_bottom(const mesh_cells &c)
{
    return top_bottom_of([&c](size_t i) { return c[i]; });
}

// The order of the rows is the order of the numbers in mesh_figures, so code that indexes by
// FIGURE_MIN or FIGURE_MAX depends on it. A new row needs MESH_STATISTIC_COUNT raised and a branch
// of its own in figure_of, which throws for a function it does not know.
constexpr mesh_statistic MESH_STATISTICS[] = {
    {"min", "min", "gain", field_base::decimal, cells_min, "the smallest cell"},
    {"max", "max", "gain", field_base::decimal, cells_max, "the largest cell"},
    {"mean", "mean", "gain", field_base::decimal6, cells_mean, "the mean of the 221 cells"},
    {"centre", "centre", "gain", field_base::decimal, cells_centre,
     "the middle cell (row 6, column 8)"},
    {"corner_to_centre", "corner to centre", "ratio", field_base::decimal6, corner_to_centre,
     "the four corner cells' mean over the centre cell"},
    {"left_right", "left to right", "%", field_base::decimal6, left_right,
     "the first and the last column's means apart, over their mean"},
    {"top_bottom", "top to bottom", "%", field_base::decimal6, top_bottom,
     "the first and the last row's means apart, over their mean"},
};

// Each block's rows, found once: the table holds them block after block.
struct block_rows {
    // Spans into FIELDS, each at the index its block has in BLOCKS. A block without rows has an
    // empty span.
    std::array<std::span<const dump_field>, BLOCK_COUNT> rows{};
};

// Finds each block's first row and then the first row after it that belongs to another block; the
// span lies between them. With no row found, both are the end of the table and the span is empty.
// Rows of the same block that came again further down would be left out.
block_rows group_rows()
{
    block_rows out;
    for (size_t b = 0; b < BLOCK_COUNT; ++b) {
        const std::string_view key = BLOCKS[b].key;
        const dump_field *first = std::find_if(std::begin(FIELDS), std::end(FIELDS),
                                               [&](const dump_field &f) { return key == f.block; });
        const dump_field *last = std::find_if(first, std::end(FIELDS),
                                              [&](const dump_field &f) { return key != f.block; });
        out.rows[b] = std::span<const dump_field>(first, last);
    }
    return out;
}

// Built on the first call and kept for the life of the program. The language lets one thread build
// it while others wait, and later calls return the same object, so a reference taken from it stays
// valid.
const block_rows &rows_by_block()
{
    static const block_rows rows = group_rows();
    return rows;
}

// Reads one whole number at a byte offset to which the caller has already added the element's
// place. Floats have no case here because read_element copies them on its own; their type, like
// any other without a case, ends in the throw.
int64_t read_record(const calibration_record &rec, size_t offset, field_type type)
{
    const auto *bytes = reinterpret_cast<const uint8_t *>(&rec) + offset;
    switch (type) {
    case field_type::u8:
        return *bytes;
    case field_type::u16: {
        uint16_t v = 0;
        std::memcpy(&v, bytes, sizeof v);
        return v;
    }
    case field_type::s16: {
        // The signed local keeps the sign when it is widened: bytes FF FF give -1 here, but 65535
        // in the case above.
        int16_t v = 0;
        std::memcpy(&v, bytes, sizeof v);
        return v;
    }
    default:
        break;
    }
    throw std::logic_error("no whole number of that type in the record");
}

} // namespace

std::span<const dump_field> dump_fields()
{
    return FIELDS;
}

std::span<const dump_field> fields_of(const block_layout &block)
{
    return rows_by_block().rows[block_index(block)];
}

const block_layout &block_of(const dump_field &field)
{
    // The rows of one block lie together: the block whose rows hold the field.
    const block_rows &rows = rows_by_block();
    for (size_t b = 0; b < BLOCK_COUNT; ++b) {
        const std::span<const dump_field> r = rows.rows[b];
        // The empty test has to come first, since front and back may not be called on an empty
        // span. The field is matched by address, so this finds rows of the table itself without
        // comparing any names.
        if (!r.empty() && &field >= &r.front() && &field <= &r.back()) {
            return BLOCKS[b];
        }
    }
    // Reached by a field that is not a row of the table, such as a copy of one: its address lies
    // in no span, so its block is looked up by name.
    const block_layout *b = find_block(std::string_view(field.block));
    if (b == nullptr) {
        throw std::logic_error(std::string("a field of no block: ") + field.block);
    }
    return *b;
}

// Both names are needed, as field names repeat between blocks: flag and checksum occur in several.
// The first match in table order is returned, or null when there is none, which the caller has to
// test.
const dump_field *find_field(std::string_view block, std::string_view name)
{
    for (const dump_field &f : FIELDS) {
        if (block == f.block && name == f.name) {
            return &f;
        }
    }
    return nullptr;
}

int64_t stored_element(const dump_field &f, std::span<const uint8_t> img, size_t i)
{
    // Element i lies i elements behind the field's first byte: in a field of 16-bit words, i = 3
    // is 6 bytes on. i is not held against f.count here, so the caller keeps it in range.
    const size_t off = f.image_offset + i * element_size(f.image_type);
    // The value comes back as stored, without divisor or bias, widened so that one return type
    // holds unsigned words up to 65535 as well as negative signed ones. Derived rows, and rows
    // that only the record holds, have image_type none, for which there is no case.
    switch (f.image_type) {
    case field_type::u8:
        return img[off];
    case field_type::u16:
        return word_at(img, off);
    case field_type::s16:
        return signed_word_at(img, off);
    default:
        break;
    }
    throw std::logic_error(std::string("a field not in the image: ") + f.name);
}

namespace {

// A value the record holds, or the stored element scaled or biased. One value made in
// place and returned (no copy of it through the stack, whose parts written one by one
// the copy would read back as a whole).
field_value read_element(const dump_field &f, const dump_sources &src, size_t i)
{
    field_value v;
    v.type = f.decoded_type;
    // The record goes first wherever it holds the field, so what comes out is the library's own
    // result and not a second calculation from the image. divisor and bias play no part on this
    // path.
    if (f.record_offset != NOT_IN_RECORD) {
        const size_t off = f.record_offset + i * element_size(f.decoded_type);
        if (f.decoded_type == field_type::f32) {
            std::memcpy(&v.single, reinterpret_cast<const uint8_t *>(src.record) + off,
                        sizeof v.single);
        } else {
            v.integer = read_record(*src.record, off, f.decoded_type);
        }
    } else {
        const int64_t stored = stored_element(f, src.image, i);
        if (f.decoded_type == field_type::f32) {
            // With a divisor of 1023, a stored 1023 gives 1.0 and 512 gives about 0.500489. A
            // 16-bit word is held exactly by a float, so only the division rounds.
            v.single = static_cast<float>(stored) / f.divisor;
        } else {
            // bias is added to whole numbers only. It is 0 in every row but the year's, where a
            // stored 18 becomes 2018.
            v.integer = stored + f.bias;
        }
    }
    return v;
}

} // namespace

// A derive function gets the sources but not i, so each element of such a row would be the same
// value; the derived rows all have a count of 1. Several derive functions, and every row with a
// record offset, read through src.record, so a record is needed for them.
field_value decoded_element(const dump_field &f, const dump_sources &src, size_t i)
{
    return f.derive != nullptr ? f.derive(src) : read_element(f, src, i);
}

// Gives the mesh as the image holds it, while decoded_mesh gives the cells as the library left
// them in the record. It reads MESH_COUNT elements whatever mesh.count says, so only fields of
// that length belong here. Words of 16 bits fit a double without rounding.
mesh_cells stored_mesh(const dump_field &mesh, std::span<const uint8_t> img)
{
    mesh_cells cells{};
    for (size_t i = 0; i < MESH_COUNT; ++i) {
        cells[i] = static_cast<double>(stored_element(mesh, img, i));
    }
    return cells;
}

namespace {

// A mesh's cells of one type, as the record holds them in native order, each read on
// its own (the record is not aligned for T) and widened, into every stride-th double
// of out.
template <typename T>
void record_cells(const calibration_record &rec, size_t offset, double *out, size_t stride)
{
    // out must reach to element (MESH_COUNT - 1) * stride: 221 doubles for a stride of 1, 881 for
    // a stride of 4. T must be the type the record holds at offset, as nothing here checks it.
    const uint8_t *at = reinterpret_cast<const uint8_t *>(&rec) + offset;
    for (size_t i = 0; i < MESH_COUNT; ++i) {
        T value{};
        std::memcpy(&value, at + i * sizeof(T), sizeof(T));
        out[i * stride] = static_cast<double>(value);
    }
}

// A mesh as the library decoded it into every stride-th double of out: the record's
// array where the library stores it, else the image's words.
void decoded_cells(const dump_field &mesh, const dump_sources &src, double *out, size_t stride)
{
    // The image's words are taken without divisor or bias, so this path fits a mesh whose divisor
    // is 1 and whose bias is 0, as the mesh rows of the table have them.
    if (mesh.record_offset == NOT_IN_RECORD) {
        for (size_t i = 0; i < MESH_COUNT; ++i) {
            out[i * stride] = static_cast<double>(stored_element(mesh, src.image, i));
        }
        return;
    }
    // decoded_type decides how many bytes a cell has and how they are read, so each case names its
    // T. A type without a case leaves the switch and throws, so the caller does not go on with a
    // mesh of zeros.
    switch (mesh.decoded_type) {
    case field_type::f32:
        record_cells<float>(*src.record, mesh.record_offset, out, stride);
        return;
    case field_type::u16:
        record_cells<uint16_t>(*src.record, mesh.record_offset, out, stride);
        return;
    case field_type::s16:
        record_cells<int16_t>(*src.record, mesh.record_offset, out, stride);
        return;
    default:
        break;
    }
    throw std::logic_error(std::string("no mesh of that type in the record: ") + mesh.name);
}

} // namespace

// With a stride of 1 the cells lie one after another, which is the form that the statistics' own
// functions and figures_of take. An exception from decoded_cells passes through.
mesh_cells decoded_mesh(const dump_field &mesh, const dump_sources &src)
{
    mesh_cells cells{};
    decoded_cells(mesh, src, cells.data(), 1);
    return cells;
}

std::span<const mesh_statistic> mesh_statistics()
{
    return MESH_STATISTICS;
}

// Ties the table to the constants that index it: its length to MESH_STATISTIC_COUNT, and the
// places FIGURE_MIN and FIGURE_MAX to the functions that fill them. Moving one of those two rows
// fails the build instead of giving a caller the wrong figure.
static_assert(std::size(MESH_STATISTICS) == MESH_STATISTIC_COUNT);
static_assert(MESH_STATISTICS[FIGURE_MIN].compute == &cells_min);
static_assert(MESH_STATISTICS[FIGURE_MAX].compute == &cells_max);

namespace {

// The smallest, the largest and the sum of a mesh's cells, taken cell after cell.
struct cell_sums {
    // The order of the three members matters: the brace initialisers in figures_of,
    // sum_float_lanes and sum_words fill them by position.
    double least = 0;
    double most = 0;
    double total = 0;
};

// A statistic of a mesh whose cell i is cell(i), its smallest and largest cell and its sum
// taken already.
template <typename cell_reader>
double figure_of(const mesh_statistic &statistic, const cell_reader &cell, const cell_sums &sums)
{
    // The statistic is known by the address of its function, which is compared but not called,
    // since that function wants a whole mesh_cells. The cell reader can take cells straight from
    // the record. Smallest, largest and mean come from sums, and only the figures of centre,
    // corners and edges read cells again.
    const auto compute = statistic.compute;
    if (compute == &cells_min) {
        return sums.least;
    }
    if (compute == &cells_max) {
        return sums.most;
    }
    if (compute == &cells_mean) {
        // The same division as in cells_mean, so the result is equal to the bit if total was added
        // in the cells' order or came out exact.
        return sums.total / static_cast<double>(MESH_COUNT);
    }
    if (compute == &cells_centre) {
        return cell(MESH_CENTRE_CELL);
    }
    if (compute == &corner_to_centre) {
        return corner_to_centre_of(cell);
    }
    if (compute == &left_right) {
        return left_right_of(cell);
    }
    if (compute == &top_bottom) {
        return top_bottom_of(cell);
    }
    throw std::logic_error("a mesh statistic with no side-by-side form");
}

template <typename cell_reader>
mesh_figures figures_from(const cell_reader &cell, const cell_sums &sums)
{
    mesh_figures out{};
    for (size_t i = 0; i < MESH_STATISTIC_COUNT; ++i) {
        out[i] = figure_of(MESH_STATISTICS[i], cell, sums);
    }
    return out;
}

} // namespace

mesh_figures figures_of(const mesh_cells &cells)
{
    // The smallest and the largest compared cell after cell as min_element and
    // max_element compare them, the sum taken in the cells' order: each figure is the
    // same to the bit as its statistic's own.
    cell_sums sums = {cells[0], cells[0], 0};
    // least and most start as cell 0, so meeting it again changes neither, while total starts at 0
    // and still needs it. A NaN in cell 0 stays to the end, because no comparison with it is true;
    // a NaN further on is passed over by both comparisons but makes the sum a NaN.
    for (const double c : cells) {
        sums.least = c < sums.least ? c : sums.least;
        sums.most = sums.most < c ? c : sums.most;
        sums.total += c;
    }
    return figures_from([&cells](size_t i) { return cells[i]; }, sums);
}

namespace {

// A mesh array of the record: floats (the lens-shading channels) or unsigned words (the
// PDAF gain maps), cell after cell in native order.
struct record_mesh {
    const uint8_t *cells = nullptr;
    // False means unsigned words. A third type could not be told apart, which is why
    // in_record_as_read lets only f32 and u16 through.
    bool floats = false;
};

// Cell i of a record array of T, read on its own: the record is not aligned for T.
template <typename T> T record_cell(const uint8_t *cells, size_t i)
{
    T value{};
    std::memcpy(&value, cells + i * sizeof(T), sizeof(T));
    return value;
}

// The float arrays taken side by side: the four lens-shading channels of a dump at once.
constexpr size_t FLOAT_LANES = 4;
using float_group = std::array<const uint8_t *, FLOAT_LANES>;

// The sums of FLOAT_LANES float arrays, each lane as figures_of takes its cells: widened,
// "c < least ? c : least" and "most < c ? c : most" element by element (the scalar
// comparisons, NaNs and signed zeros included), summed from 0 in the cells' order. The
// lanes go side by side in vectors of doubles, as wide as the code's target has them:
// lane_vector holds two lanes on the baseline, four with AVX2. Each cell is widened as it
// is read, so no widened copy of the meshes is written.
template <typename lane_vector>
[[gnu::always_inline]] inline void sum_float_lanes(const float_group &arrays,
                                                   std::array<cell_sums, FLOAT_LANES> &out)
{
    // Two doubles in a vector give WIDTH 2 and two vectors; four give WIDTH 4 and one vector.
    // Array number v * WIDTH + k has lane k of vector v, so in the narrow form array 3 is lane 1
    // of vector 1.
    constexpr size_t WIDTH = sizeof(lane_vector) / sizeof(double);
    constexpr size_t VECTORS = FLOAT_LANES / WIDTH;
    static_assert(FLOAT_LANES % WIDTH == 0);
    std::array<lane_vector, VECTORS> least{};
    std::array<lane_vector, VECTORS> most{};
    std::array<lane_vector, VECTORS> total{};
    for (size_t v = 0; v < VECTORS; ++v) {
        for (size_t k = 0; k < WIDTH; ++k) {
            // Seeds every lane with cell 0 of its own array, as figures_of does. Starting from 0
            // instead would give a minimum of 0 for a mesh whose gains all lie above it.
            least[v][k] = static_cast<double>(record_cell<float>(arrays[v * WIDTH + k], 0));
        }
    }
    most = least;
    for (size_t i = 0; i < MESH_COUNT; ++i) {
        for (size_t v = 0; v < VECTORS; ++v) {
            lane_vector c{};
            for (size_t k = 0; k < WIDTH; ++k) {
                c[k] = static_cast<double>(record_cell<float>(arrays[v * WIDTH + k], i));
            }
            // On vectors the comparison and the choice work lane by lane. A comparison with a NaN
            // is false and keeps the old value, and of +0 and -0, which compare equal, the first
            // one met stays. Using <= here would change the second case and part this from
            // min_element.
            least[v] = c < least[v] ? c : least[v];
            most[v] = most[v] < c ? c : most[v];
            // Each lane adds up one array, and lanes are not added to each other. The order of the
            // additions, and with it the rounding, is therefore that of the plain loop in
            // figures_of.
            total[v] += c;
        }
    }
    for (size_t v = 0; v < VECTORS; ++v) {
        for (size_t k = 0; k < WIDTH; ++k) {
            out[v * WIDTH + k] = {least[v][k], most[v][k], total[v][k]};
        }
    }
}

// The sums of an array of unsigned words, in whole numbers: every word and every sum of
// them is a whole number that a double holds exactly, so the comparisons and the sum come
// out as the doubles' would, in any order; the compiler takes many words a step.
[[gnu::always_inline]] inline cell_sums sum_words(const uint8_t *cells)
{
    // The largest possible sum is 221 * 65535 = 14483235, well within 32 bits. If MESH_COUNT grew
    // too far, this would stop the build before total could wrap.
    static_assert(uint64_t{MESH_COUNT} * UINT16_MAX <= UINT32_MAX, "the sum fits 32 bits");
    uint16_t least = record_cell<uint16_t>(cells, 0);
    uint16_t most = least;
    uint32_t total = 0;
    for (size_t i = 0; i < MESH_COUNT; ++i) {
        const uint16_t c = record_cell<uint16_t>(cells, i);
        least = c < least ? c : least;
        most = most < c ? c : most;
        total += c;
    }
    // The conversion to double comes last and is exact, so a mean made from total has the same
    // bits as one summed in doubles.
    return {static_cast<double>(least), static_cast<double>(most), static_cast<double>(total)};
}

// The sums of every array of meshes: the float arrays FLOAT_LANES at a time (the lanes of
// a last, short group repeat its first array, their sums dropped), the words one by one.
template <typename lane_vector>
[[gnu::always_inline]] inline void sum_meshes(std::span<const record_mesh> meshes,
                                              std::span<cell_sums> out)
{
    // Up to four float arrays wait here until they can be summed together. group_place remembers
    // which mesh each lane came from, as word arrays in between leave gaps: floats at places 0, 2
    // and 3 sit in lanes 0, 1 and 2. This template is inlined into its callers, so its loops are
    // built for the instruction set of each.
    float_group group{};
    std::array<size_t, FLOAT_LANES> group_place{};
    size_t in_group = 0;
    const auto take_group = [&]() {
        // Free lanes need a readable array, since sum_float_lanes reads all four. Repeating lane 0
        // gives one, and lane 0 is filled because a group is taken only when in_group is above 0.
        // With five float arrays the second group has one real lane and three repeats.
        for (size_t lane = in_group; lane < FLOAT_LANES; ++lane) {
            group[lane] = group[0];
        }
        std::array<cell_sums, FLOAT_LANES> sums{};
        sum_float_lanes<lane_vector>(group, sums);
        // Runs to in_group and not to FLOAT_LANES. The group_place of a repeated lane can be left
        // over from an earlier group, and writing there would replace that mesh's sums with those
        // of another.
        for (size_t lane = 0; lane < in_group; ++lane) {
            out[group_place[lane]] = sums[lane];
        }
        in_group = 0;
    };
    for (size_t m = 0; m < meshes.size(); ++m) {
        // Word arrays are summed at once and do not end a waiting float group. Results go to the
        // index of their mesh, so out must be at least as long as meshes.
        if (!meshes[m].floats) {
            out[m] = sum_words(meshes[m].cells);
            continue;
        }
        group[in_group] = meshes[m].cells;
        group_place[in_group++] = m;
        if (in_group == FLOAT_LANES) {
            take_group();
        }
    }
    // Takes the remainder that did not fill a group. Without the test, a call with no array
    // waiting would repeat group[0], which is null when there were no float arrays at all.
    if (in_group > 0) {
        take_group();
    }
}

using lane_pair = double __attribute__((vector_size(2 * sizeof(double))));

// Two lanes in a vector, built for the same target as the rest of the program, so it runs wherever
// the program does. It is the one form compiled for processors other than x86-64.
void sum_meshes_baseline(std::span<const record_mesh> meshes, std::span<cell_sums> out)
{
    sum_meshes<lane_pair>(meshes, out);
}

#if defined(__x86_64__)
// The same source built for processors with AVX2: four lanes in one register, and the
// three-operand forms that spare the copies the baseline's two-operand ones need.
using lane_quad = double __attribute__((vector_size(4 * sizeof(double))));

// Only this function and what is inlined into it is built for AVX2, which is why the summing
// templates are marked always_inline. A processor without AVX2 would stop at an illegal
// instruction, so figures_code_runs_here must have said yes before the call.
[[gnu::target("avx2")]] void sum_meshes_avx2(std::span<const record_mesh> meshes,
                                             std::span<cell_sums> out)
{
    sum_meshes<lane_quad>(meshes, out);
}
#endif

// Where the figures can be read straight from the record: its float and unsigned-word
// meshes. The rest (meshes the image alone holds) go through decoded_mesh.
bool in_record_as_read(const dump_field &mesh, const dump_sources &src)
{
    // Signed-word meshes are left out as well, since record_mesh has no way to mark them. They
    // take the decoded_mesh path and get their figures from figures_of.
    return src.record != nullptr && mesh.record_offset != NOT_IN_RECORD &&
           (mesh.decoded_type == field_type::f32 || mesh.decoded_type == field_type::u16);
}

figures_code best_code_here()
{
    return figures_code_runs_here(figures_code::avx2) ? figures_code::avx2 : figures_code::baseline;
}

} // namespace

bool figures_code_runs_here(figures_code code)
{
    // baseline is true everywhere, so there is a code to fall back on. For avx2 the processor is
    // asked at run time; in a build for another architecture the case breaks out to the false
    // below, as no AVX2 function was compiled there.
    switch (code) {
    case figures_code::baseline:
        return true;
    case figures_code::avx2:
#if defined(__x86_64__)
        return __builtin_cpu_supports("avx2");
#else
        break;
#endif
    }
    return false;
}

void decoded_figures_by(figures_code code, std::span<const dump_field *const> meshes,
                        const dump_sources &src, std::span<mesh_figures> out)
{
    // The working arrays below have MESH_FIELD_COUNT places, so more meshes would run past them,
    // and out[m] takes the figures of meshes[m], so both need the same length. An empty list
    // passes and writes nothing.
    if (meshes.size() > MESH_FIELD_COUNT || out.size() != meshes.size()) {
        throw std::logic_error("figures of at most MESH_FIELD_COUNT meshes, one set each");
    }
    // code comes from the caller and need not be one that best_code_here would choose, so it is
    // tested before any work. Running AVX2 instructions on a processor without them would end the
    // process instead of throwing.
    if (!figures_code_runs_here(code)) {
        throw std::logic_error("figures by a code this processor does not run");
    }
    // Meshes read straight from the record are packed to the front of arrays, and place keeps
    // where the figures of each belong in out. If meshes 0 and 2 are packed and 1 is not, place
    // starts with 0, 2 and n is 2.
    std::array<record_mesh, MESH_FIELD_COUNT> arrays{};
    std::array<size_t, MESH_FIELD_COUNT> place{};
    size_t n = 0;
    for (size_t m = 0; m < meshes.size(); ++m) {
        const dump_field &mesh = *meshes[m];
        // Tested inside the loop, so a throw here can leave the figures of earlier meshes already
        // written to out.
        if (!is_mesh(mesh)) {
            throw std::logic_error(std::string("not a mesh: ") + mesh.name);
        }
        // Such a mesh is finished at once: decoded into doubles, then summed by the scalar loop of
        // figures_of. It takes no place in arrays.
        if (!in_record_as_read(mesh, src)) {
            out[m] = figures_of(decoded_mesh(mesh, src));
            continue;
        }
        const auto *record = reinterpret_cast<const uint8_t *>(src.record);
        arrays[n] = {record + mesh.record_offset, mesh.decoded_type == field_type::f32};
        place[n++] = m;
    }
    std::array<cell_sums, MESH_FIELD_COUNT> sums{};
    // Covers the n places in use, so the unused ones with their null pointers are not read. With n
    // = 0 the summing has nothing to do.
    const std::span<const record_mesh> taken(arrays.data(), n);
    const std::span<cell_sums> taken_sums(sums.data(), n);
#if defined(__x86_64__)
    // sum_meshes_avx2 exists only in an x86-64 build, so the call stands behind the same condition
    // as the function. In other builds code can only be baseline here, since the test above has
    // refused avx2.
    if (code == figures_code::avx2) {
        sum_meshes_avx2(taken, taken_sums);
    } else {
        sum_meshes_baseline(taken, taken_sums);
    }
#else
    sum_meshes_baseline(taken, taken_sums);
#endif
    // The sums are known by now, and what is left are the figures that need cells at fixed places.
    // They read the record again and widen each cell on the way, so no mesh is copied.
    for (size_t k = 0; k < n; ++k) {
        const uint8_t *cells = arrays[k].cells;
        const auto float_cell = [cells](size_t i) {
            return static_cast<double>(record_cell<float>(cells, i));
        };
        const auto word_cell = [cells](size_t i) {
            return static_cast<double>(record_cell<uint16_t>(cells, i));
        };
        // k counts the packed meshes, and place[k] leads back to the caller's order. The two
        // readers have different types, so the choice is made between two calls of figures_from
        // and not between two readers.
        out[place[k]] =
            arrays[k].floats ? figures_from(float_cell, sums[k]) : figures_from(word_cell, sums[k]);
    }
}

void decoded_figures(std::span<const dump_field *const> meshes, const dump_sources &src,
                     std::span<mesh_figures> out)
{
    // The processor is asked once, on the first call, and the answer kept for all later ones.
    // decoded_figures_by still makes its own test of the code it is given.
    static const figures_code best = best_code_here();
    decoded_figures_by(best, meshes, src, out);
}

namespace {

// Collects the mesh rows in table order, which is the order of mesh_fields and the numbering of
// mesh_index. Addresses of the rows are kept, not copies, because index_meshes turns them back
// into row numbers.
std::array<const dump_field *, MESH_FIELD_COUNT> find_meshes()
{
    std::array<const dump_field *, MESH_FIELD_COUNT> out{};
    size_t n = 0;
    for (const dump_field &f : FIELDS) {
        if (is_mesh(f)) {
            if (n == out.size()) {
                throw std::logic_error("more meshes in the field table than MESH_FIELD_COUNT");
            }
            out[n++] = &f;
        }
    }
    // Together with the test in the loop this holds the table to exactly MESH_FIELD_COUNT meshes.
    // Too few would leave null pointers at the end of the list, which index_meshes would take for
    // rows.
    if (n != out.size()) {
        throw std::logic_error("fewer meshes in the field table than MESH_FIELD_COUNT");
    }
    return out;
}

} // namespace

// Collected on the first call and then shared, so the span stays valid for the life of the
// program. If find_meshes throws, the static stays unset, and the next call tries again and throws
// again.
std::span<const dump_field *const> mesh_fields()
{
    static const std::array<const dump_field *, MESH_FIELD_COUNT> meshes = find_meshes();
    return meshes;
}

namespace {

// An index among the meshes is below MESH_FIELD_COUNT, so this value cannot be mistaken for one.
constexpr size_t NOT_A_MESH = SIZE_MAX;

// The place among the meshes of each row of the table, NOT_A_MESH for the other rows.
std::array<size_t, std::size(FIELDS)> index_meshes()
{
    std::array<size_t, std::size(FIELDS)> out{};
    // Needed because the array starts as zeros, and 0 is the valid index of the first mesh.
    // Without the fill every row that is no mesh would pass for it.
    out.fill(NOT_A_MESH);
    const std::span<const dump_field *const> all = mesh_fields();
    for (size_t m = 0; m < all.size(); ++m) {
        // The difference of two row addresses is the row number. The R channel of lens_shading is
        // row 23 counted from 0 and the first mesh, so entry 23 becomes 0.
        out[static_cast<size_t>(all[m] - std::begin(FIELDS))] = m;
    }
    return out;
}

} // namespace

size_t mesh_index(const dump_field &mesh)
{
    // A row's place in the table, by its address: the field is one of the table's rows.
    static const std::array<size_t, std::size(FIELDS)> by_row = index_meshes();
    // std::less gives an order for any two pointers, also when mesh is no element of FIELDS, a
    // case in which the language leaves the result of a plain < open.
    const std::less<const dump_field *> before;
    const bool in_table = !before(&mesh, std::begin(FIELDS)) && before(&mesh, std::end(FIELDS));
    // The subtraction is done only for an address inside the table, since it has no meaning for
    // others. A copy of a mesh row is therefore refused as not a mesh, although block_of would
    // still find its block by name.
    const size_t m =
        in_table ? by_row[static_cast<size_t>(&mesh - std::begin(FIELDS))] : NOT_A_MESH;
    if (m == NOT_A_MESH) {
        throw std::logic_error(std::string("not a mesh: ") + mesh.name);
    }
    return m;
}

} // namespace hostemu
