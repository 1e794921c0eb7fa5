// The reference layout's field table: every value the image stores or the library
// decodes from it, one row each, with where it lies, how wide and signed it is, its
// scale, unit, the base it is shown in and what it means. Every output of the tool
// (descriptions, diff, reports, JSON, CSV, limits) takes its fields from here. The
// table lies in reference_fields.cpp, the reading of its elements in field_decoding.cpp,
// the figures of a mesh in mesh_figures.cpp.
#ifndef ZORBEL_HOSTEMU_REFERENCE_FIELDS_H
#define ZORBEL_HOSTEMU_REFERENCE_FIELDS_H

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "reference_layout.h"
#include "s5k3l8_vorn_eeprom.h"

namespace hostemu {

// The type of one element: as stored in the image (big-endian), as the record holds it
// (native order), or as a derivation gives it.
enum class field_type : uint8_t {
    none,    // not held there
    u8,      // unsigned byte
    u16,     // unsigned 16-bit word
    s16,     // signed 16-bit word, two's complement
    f32,     // IEEE single precision
    integer, // a whole number a derivation gives
    text,    // a text a derivation gives (a date)
    boolean, // yes or no, a derivation gives
};

// What a field is to its block.
enum class field_role : uint8_t {
    flag,            // the block's flag byte: 1 present, anything else empty
    checksum,        // a stored checksum byte
    checksum_enable, // an enable byte: 1 counts the checksum, anything else skips it
    value,           // a value the block carries
};

// How a value is shown as text: hex for ids, masks, flags and checksums; decimal for
// codes, counts and ratios, floats with the six decimals the library logs them with
// (decimal6) or the fewest digits that give the value back (decimal).
enum class field_base : uint8_t { hex, decimal, decimal6 };

// Where the decoded value of a block's field is shown; the stored values (descriptions,
// diff, the unverified values of a corrupt block) show every field the image holds.
constexpr unsigned SHOWN_NOWHERE = 0;
constexpr unsigned SHOWN_REPORT = 1u << 0;  // the text report and the pages
constexpr unsigned SHOWN_JSON = 1u << 1;    // the JSON document and lines
constexpr unsigned SHOWN_CSV = 1u << 2;     // a lot's CSV columns
constexpr unsigned SHOWN_COUNTED = 1u << 3; // a lot's summary counts its modules by it
constexpr unsigned SHOWN_EVERYWHERE = SHOWN_REPORT | SHOWN_JSON | SHOWN_CSV;

constexpr size_t NOT_STORED = SIZE_MAX;    // the image does not hold it
constexpr size_t NOT_IN_RECORD = SIZE_MAX; // the library does not store it in the record
constexpr long NO_DEFAULT = LONG_MIN;      // a description must give it

// What a derived field is computed from: the bytes lent to the library and the record
// it filled.
struct dump_sources {
    std::span<const uint8_t> image;
    const calibration_record *record = nullptr;
};

constexpr size_t FIELD_TEXT_SIZE = 24; // "YYYY-MM-DD", "20255/255/255"

// One decoded element: a whole number (u8, u16, s16, integer), a float (f32), a text
// or a yes/no, as type says.
struct field_value {
    field_type type = field_type::none;
    int64_t integer = 0;
    float single = 0;
    bool yes = false;
    std::array<char, FIELD_TEXT_SIZE> text{};
};

// One row of the field table. Its defaults are said here once: a value of one element,
// neither stored nor in the record, unscaled, decoded as stored, shown nowhere in
// decimal, with no build default and no derivation; a row states what differs.
struct dump_field {
    const char *block = nullptr; // its block's key
    const char *name = nullptr;  // its name in every output; a dot nests ("pdccc.q_format")
    const char *label = nullptr; // its name for people
    field_role role = field_role::value;
    size_t image_offset = NOT_STORED;         // bytes from image byte 0
    field_type image_type = field_type::none; // of one stored element; none when not stored
    size_t record_offset = NOT_IN_RECORD;     // bytes from the record's start
    field_type decoded_type = image_type;     // of one decoded element: the record's, else
                                              // the value's; the stored one unless said
    size_t count = 1;     // elements: 1, or an array (a mesh, the coefficients, the blob)
    float divisor = 1.0f; // a stored element w stands for w / divisor (ratios)
    int bias = 0;         // added to a stored element (the year's 2000)
    const char *unit = nullptr;
    field_base base = field_base::decimal;
    unsigned shown = SHOWN_NOWHERE;                           // SHOWN_* bits for the decoded value
    long build_default = NO_DEFAULT;                          // what build writes when left out
    field_value (*derive)(const dump_sources &src) = nullptr; // a derived field's computation
    const char *meaning = nullptr;
};

// Every field, block after block in the library's order, each block's stored fields in
// image order, then the ones only the record or a derivation holds.
std::span<const dump_field> dump_fields();
std::span<const dump_field> fields_of(const block_layout &block);
const block_layout &block_of(const dump_field &field);
// nullptr for an unknown name.
const dump_field *find_field(std::string_view block, std::string_view name);

// A mesh: 13 rows of 17 cells (a lens-shading channel, a PDAF gain map).
constexpr bool is_mesh(const dump_field &f)
{
    return f.count == MESH_COUNT;
}
constexpr bool is_stored(const dump_field &f)
{
    return f.image_offset != NOT_STORED;
}
// Bytes of one element of that type in the image or the record; 0 for a derived value.
constexpr size_t element_size(field_type type)
{
    switch (type) {
    case field_type::u8:
        return 1;
    case field_type::u16:
    case field_type::s16:
        return 2;
    case field_type::f32:
        return 4;
    default:
        break;
    }
    return 0;
}

// Element i as the image stores it, read as a whole number; img must hold the field.
int64_t stored_element(const dump_field &field, std::span<const uint8_t> img, size_t i = 0);
// Element i as the library decoded it: the record's where the library stores it, else
// the stored element scaled (word / divisor in single precision, as the library logs
// it) or biased, or the derivation's. The block must lie in the image.
field_value decoded_element(const dump_field &field, const dump_sources &src, size_t i = 0);

using mesh_cells = std::array<double, MESH_COUNT>;
mesh_cells stored_mesh(const dump_field &mesh, std::span<const uint8_t> img);
mesh_cells decoded_mesh(const dump_field &mesh, const dump_sources &src);

// What every figure of a mesh is computed from, taken once: its smallest and its largest
// cell and the sum of its cells (compared and summed cell after cell, as min_element,
// max_element and a sum from 0 in the cells' order take them: a leading NaN stays the
// smallest and the largest, a later one is passed over, of equal cells the first is
// kept), its centre cell, the mean of its four corner cells, and the means of its first
// and last column and row.
struct mesh_summary {
    double least = 0;
    double most = 0;
    double total = 0;
    double centre = 0;
    double corners = 0;
    double first_column = 0;
    double last_column = 0;
    double first_row = 0;
    double last_row = 0;
};
mesh_summary summary_of(const mesh_cells &cells);

// A figure of a mesh, computed from its summary.
struct mesh_statistic {
    const char *name;
    const char *label;
    const char *unit;
    field_base base;
    double (*compute)(const mesh_summary &summary);
    const char *meaning;
};
std::span<const mesh_statistic> mesh_statistics();

// Every figure of a mesh, in the order of mesh_statistics().
constexpr size_t MESH_STATISTIC_COUNT = 7;
constexpr size_t FIGURE_MIN = 0; // the places of the smallest and the largest cell
constexpr size_t FIGURE_MAX = 1;
using mesh_figures = std::array<double, MESH_STATISTIC_COUNT>;
mesh_figures figures_of(const mesh_cells &cells);

// The figures of meshes as the library decoded them, one set for each mesh given and
// each the same to the bit as figures_of(decoded_mesh(mesh, src)) gives it, in less
// time: the record's meshes are read straight from its arrays, without a widened copy,
// the lens-shading channels side by side and a gain map's words in whole numbers; a
// mesh the image alone holds goes through decoded_mesh.
void decoded_figures(std::span<const dump_field *const> meshes, const dump_sources &src,
                     std::span<mesh_figures> out);

// The mesh fields of the table, in its order (the lens-shading channels, the PDAF
// gain maps), and the place of one among them.
constexpr size_t MESH_FIELD_COUNT = 6;
std::span<const dump_field *const> mesh_fields();
size_t mesh_index(const dump_field &mesh);

} // namespace hostemu

#endif
