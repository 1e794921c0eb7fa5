// A field's values as the tool shows them: as text in the field's base, as JSON (numbers
// stay numbers), a mesh as its figures; a block's decoded values, read through the field
// table, and the values its image stores.
#ifndef ZORBEL_OTP_FIELDS_VALUES_H
#define ZORBEL_OTP_FIELDS_VALUES_H

#include <cstdint>
#include <span>
#include <string>

#include "fields/json_writer.h"
#include "reference_fields.h"
#include "reference_layout.h"

namespace fields {

// "0x11" (hex), "620" (decimal), "0.550342" (decimal6), "2024-05-17", "yes".
std::string value_text(const hostemu::field_value &v, hostemu::field_base base);
std::string number_text(double v, hostemu::field_base base);
// The same appended to out, for the rows of a lot.
void append_value(std::string &out, const hostemu::field_value &v, hostemu::field_base base);
void append_number(std::string &out, double v, hostemu::field_base base);
// The same written at out, which has room for NUMBER_TEXT_MAX characters
// (fields/decimal_text.h; a text value takes at most FIELD_TEXT_SIZE); the end returned.
char *put_value(char *out, const hostemu::field_value &v, hostemu::field_base base);
char *put_number(char *out, double v, hostemu::field_base base);
// The decoded value of a scalar field as text in its base; "%" follows a percentage.
std::string decoded_text(const hostemu::dump_field &f, const hostemu::dump_sources &src);
std::string figure_text(const hostemu::mesh_statistic &s, double v);

// A float as {"bits", "value"}: its bit pattern ("0x3f800000"), and its value, or
// "nan", "inf" or "-inf" as a string.
void put_float_json(json_writer &w, float f);
void put_value_json(json_writer &w, const hostemu::field_value &v);

// A mesh's figures (min, max, mean, ...), in the order of hostemu::mesh_statistics(),
// and its 221 cells row after row where cells is given.
void put_mesh_json(json_writer &w, const hostemu::mesh_figures &figures,
                   const hostemu::mesh_cells *cells);
// "min 1024, max 3400, mean 1679.248869, ..."
std::string mesh_text(const hostemu::mesh_cells &cells);

// Whether any field of the block shows its decoded value there (SHOWN_* bits).
bool block_shows(const hostemu::block_layout &b, unsigned shown);

// The decoded values of a valid block that the JSON shows, each under its name (a dot
// nests: "pdccc.q_format"), the meshes' figures those judged (by mesh_index); the arrays'
// cells only with_arrays.
void put_decoded_json(json_writer &w, const hostemu::block_layout &b,
                      const hostemu::dump_sources &src,
                      std::span<const hostemu::mesh_figures> figures, bool with_arrays);

// The values the image stores in a block (which it holds whole), as the tool reads them
// with its own layout: a ratio as {"ratio", "word"}, a mesh as its figures, the arrays'
// cells and the blob's bytes (hex) only with_arrays.
void put_stored_json(json_writer &w, const hostemu::block_layout &b, std::span<const uint8_t> img,
                     bool with_arrays);
// The same in one line for people: "R/Gr 563 (0.550342), B/Gb 634 (0.619746), ...".
std::string stored_line(const hostemu::block_layout &b, std::span<const uint8_t> img);

} // namespace fields

#endif
