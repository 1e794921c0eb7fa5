// A field's values as the tool shows them: as text in the field's base, as JSON (numbers
// stay numbers), a mesh as its figures; a block's decoded values, read through the field
// table, and the values its image stores.
#ifndef ZORBEL_OTP_FIELDS_VALUES_H
#define ZORBEL_OTP_FIELDS_VALUES_H

#include <cstdint>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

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

// A float as its value and its bit pattern; an infinity or NaN value is a string.
nlohmann::json float_json(float f);
nlohmann::json value_json(const hostemu::field_value &v);

// A mesh's figures (min, max, mean, ...), and its 221 cells row after row with_cells.
nlohmann::json mesh_json(const hostemu::mesh_cells &cells, bool with_cells);
// "min 1024, max 3400, mean 1679.248869, ..."
std::string mesh_text(const hostemu::mesh_cells &cells);

// Whether any field of the block shows its decoded value there (SHOWN_* bits).
bool block_shows(const hostemu::block_layout &b, unsigned shown);

// Where a field sits in a JSON object: its name, a dot nesting ("pdccc.q_format").
nlohmann::json &member_of(nlohmann::json &object, const hostemu::dump_field &f);

// The decoded values of a valid block that the JSON shows; the arrays' cells only
// with_arrays.
nlohmann::json decoded_json(const hostemu::block_layout &b, const hostemu::dump_sources &src,
                            bool with_arrays);

// The values the image stores in a block (which it holds whole), as the tool reads them
// with its own layout: a ratio as {"word", "ratio"}, a mesh as its figures, the arrays'
// cells and the blob's bytes (hex) only with_arrays.
nlohmann::json stored_json(const hostemu::block_layout &b, std::span<const uint8_t> img,
                           bool with_arrays);
// The same in one line for people: "R/Gr 563 (0.550342), B/Gb 634 (0.619746), ...".
std::string stored_line(const hostemu::block_layout &b, std::span<const uint8_t> img);

} // namespace fields

#endif
