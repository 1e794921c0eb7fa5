// A lot's CSV: one row per dump under a header row, RFC 4180, CRLF line ends. The
// columns come from the field table: each decoded field a CSV shows, a mesh as its
// figures, named "<block>.<field>" and "<block>.<mesh>.<figure>"; then each
// block's verdict, the error mask, the published status and the limits.
#ifndef ZORBEL_OTP_LOT_CSV_H
#define ZORBEL_OTP_LOT_CSV_H

#include <string>
#include <string_view>
#include <vector>

#include "lot/entry.h"

namespace lot {

// A text field: one with a comma, quote or line break is quoted, quotes doubled; one
// that begins with =, +, -, @, a tab or a carriage return, which a spreadsheet would
// take for a formula, gets a leading apostrophe. A number is never a text field.
std::string csv_field(std::string_view text);
void append_csv_field(std::string &out, std::string_view text);

std::string csv_header();

// The row's decoded values as a front end takes them, each where its column is: a
// field's value as the field table decodes it, or a mesh's figure.
struct csv_value {
    bool present = false; // false: the block is not valid, and the row's field empty
    bool figure = false;  // a mesh's figure, in number; else a field's, in value
    hostemu::field_value value;
    double number = 0;
};
// The columns of the decoded values, in the row's order: "<block>.<field>",
// "<block>.<mesh>.<figure>".
std::vector<std::string> csv_value_columns();
// A judged dump's values of those columns, in their order, into out.
void csv_values(const run::judged_dump &d, std::vector<csv_value> &out);
// Values of a block that is not valid are left empty; an input that could not be used
// has only its path and the reason. The path is escaped as the JSON escapes it; every
// text cell (the path, the reason, the published status, the broken rules, a date) is
// a text field.
std::string csv_row(const entry &e);
void append_csv_row(std::string &row, const entry &e);

} // namespace lot

#endif
