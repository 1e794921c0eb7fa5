// The history's schema: its tables, its version, the migrations that bring an older
// history up to this version, and the columns that hold a module's values, made from
// the field table (a block's verdict, each value a lot's CSV shows, a mesh as its
// figures), so that a field added to the table is kept without a change here: a history
// that lacks its column gets it when a run is next written to it.
//
// A history is recognised by its history_schema table (format and version). Looking
// comes before any write: a file that is not a history, or a history of a newer
// version, is refused and left as it is.
#ifndef ZORBEL_OTP_HISTORY_SCHEMA_H
#define ZORBEL_OTP_HISTORY_SCHEMA_H

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "history/store.h"
#include "reference_fields.h"

namespace history {

constexpr int SCHEMA_VERSION = 2;
constexpr const char SCHEMA_FORMAT[] = "zorbel-otp history";

enum class column_type { integer, number, text };
const char *type_name(column_type type); // "integer", "number", "text"

// A column of history_module that holds what the judged dump says of a module.
struct value_column {
    std::string name; // "<block>.verdict", "<block>.<field>", "<block>.<mesh>.<figure>"
    size_t block = 0; // the block's place in hostemu::blocks()
    const hostemu::dump_field *field = nullptr;         // null for the verdict
    const hostemu::mesh_statistic *statistic = nullptr; // a mesh's figure
    size_t mesh = 0;                                    // its place among the mesh fields
    size_t figure = 0;                                  // its place in mesh_statistics()
    column_type type = column_type::text;
    std::string label; // for people
    const char *unit = "";
    hostemu::field_base base = hostemu::field_base::decimal;
};
// Block after block: its verdict, then its values in the field table's order.
std::span<const value_column> value_columns();

// The name of a column as a statement names it: in double quotes (the names hold dots;
// they are the table's own names, of letters, digits, '_' and '.').
std::string sql_name(std::string_view column);

// An open history and what it holds.
struct history_db {
    std::unique_ptr<history::connection> connection;
    std::vector<std::string> module_columns; // the columns of history_module, in its order

    bool has_column(std::string_view name) const;
};

// A history to write a run to: an SQLite file (made when missing) or a server's
// database (the tables made when missing). An older history is migrated and a missing
// value column added, in one transaction. cli::input_error for a file that is not a
// history, a history of a newer version, or a database that cannot be had.
history_db open_to_write(const std::string &target);
// A history to read; an older one is migrated first, as for writing. A file that is
// missing or holds no history is an input error.
history_db open_to_read(const std::string &target);

} // namespace history

#endif
