// The reading of a field's elements: as the image stores them, as the library decoded
// them (the record's, the stored element scaled or biased, or a derivation's), and the
// derived fields' computations.
#include "derived_fields.h"
#include "reference_fields.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <string>

namespace hostemu {
namespace {

// Appends n in decimal, in at least digits digits, to a text value; the texts of the
// dates take at most 13 of its 24 bytes ("20255/255/255").
void put_number(field_value &v, size_t &at, unsigned n, long digits)
{
    char text[16];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, n);
    for (long length = r.ptr - text; length < digits; ++length) {
        v.text[at++] = '0';
    }
    for (const char *c = text; c < r.ptr; ++c) {
        v.text[at++] = *c;
    }
}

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

bool same_bits(const float (&entries)[AWB_RATIO_COUNT])
{
    return std::all_of(std::begin(entries), std::end(entries), [&](float f) {
        return std::bit_cast<uint32_t>(f) == std::bit_cast<uint32_t>(entries[0]);
    });
}

} // namespace

namespace derived {

// "YYYY-MM-DD", as "%04u-%02u-%02u" writes it.
field_value made_date(const dump_sources &s)
{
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

field_value r_gr_entries_equal(const dump_sources &s)
{
    return yes_no(same_bits(s.record->awb_r_over_gr));
}

field_value b_gb_entries_equal(const dump_sources &s)
{
    return yes_no(same_bits(s.record->awb_b_over_gb));
}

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

field_value af_stroke(const dump_sources &s)
{
    field_value v;
    v.type = field_type::integer;
    v.integer = int64_t{s.record->af_macro_dac} - s.record->af_infinity_dac;
    return v;
}

} // namespace derived

namespace {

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
        int16_t v = 0;
        std::memcpy(&v, bytes, sizeof v);
        return v;
    }
    default:
        break;
    }
    throw std::logic_error("no whole number of that type in the record");
}

// A value the record holds, or the stored element scaled or biased. One value made in
// place and returned (no copy of it through the stack, whose parts written one by one
// the copy would read back as a whole).
field_value read_element(const dump_field &f, const dump_sources &src, size_t i)
{
    field_value v;
    v.type = f.decoded_type;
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
            v.single = static_cast<float>(stored) / f.divisor;
        } else {
            v.integer = stored + f.bias;
        }
    }
    return v;
}

// A mesh's cells of one type, as the record holds them in native order, each read on
// its own (the record is not aligned for T) and widened.
template <typename T> mesh_cells record_cells(const calibration_record &rec, size_t offset)
{
    const uint8_t *at = reinterpret_cast<const uint8_t *>(&rec) + offset;
    mesh_cells cells{};
    for (size_t i = 0; i < MESH_COUNT; ++i) {
        T value{};
        std::memcpy(&value, at + i * sizeof(T), sizeof(T));
        cells[i] = static_cast<double>(value);
    }
    return cells;
}

} // namespace

int64_t stored_element(const dump_field &f, std::span<const uint8_t> img, size_t i)
{
    const size_t off = f.image_offset + i * element_size(f.image_type);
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

field_value decoded_element(const dump_field &f, const dump_sources &src, size_t i)
{
    return f.derive != nullptr ? f.derive(src) : read_element(f, src, i);
}

mesh_cells stored_mesh(const dump_field &mesh, std::span<const uint8_t> img)
{
    mesh_cells cells{};
    for (size_t i = 0; i < MESH_COUNT; ++i) {
        cells[i] = static_cast<double>(stored_element(mesh, img, i));
    }
    return cells;
}

mesh_cells decoded_mesh(const dump_field &mesh, const dump_sources &src)
{
    if (mesh.record_offset == NOT_IN_RECORD) {
        return stored_mesh(mesh, src.image);
    }
    switch (mesh.decoded_type) {
    case field_type::f32:
        return record_cells<float>(*src.record, mesh.record_offset);
    case field_type::u16:
        return record_cells<uint16_t>(*src.record, mesh.record_offset);
    case field_type::s16:
        return record_cells<int16_t>(*src.record, mesh.record_offset);
    default:
        break;
    }
    throw std::logic_error(std::string("no mesh of that type in the record: ") + mesh.name);
}

} // namespace hostemu
