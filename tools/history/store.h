// The database a history lives in, behind one small interface: an SQLite file (the
// default) or a PostgreSQL server (a postgresql:// address). Statements are the
// history's own constant text with numbered parameters ($1, $2, ...); every value from
// outside is bound to a parameter, never put into the text. Writes may be sent ahead
// and their results taken later (flush), so that a run's rows need not wait for the
// server one by one.
#ifndef ZORBEL_OTP_HISTORY_STORE_H
#define ZORBEL_OTP_HISTORY_STORE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace history {

enum class dialect { sqlite, postgresql };

// A value bound to a parameter or read from a row. text points at memory the caller
// keeps alive until the statement has run (bound) or until the next row (read).
struct cell {
    enum class kind { null, integer, number, text };
    kind type = kind::null;
    int64_t integer = 0;
    double number = 0;
    std::string_view text;

    static cell of(int64_t v) { return {kind::integer, v, 0, {}}; }
    static cell of(double v) { return {kind::number, 0, v, {}}; }
    static cell of(std::string_view v) { return {kind::text, 0, 0, v}; }
    static cell of(std::optional<int64_t> v) { return v ? of(*v) : cell{}; }
    static cell of(std::optional<double> v) { return v ? of(*v) : cell{}; }
};

// A value kept or read back, holding its text: none, a whole number, a number or a text.
struct stored_value {
    cell::kind type = cell::kind::null;
    int64_t integer = 0;
    double number = 0;
    std::string text;

    cell as_cell() const { return {type, integer, number, text}; }
};

// One row of a query's answer, read column by column.
class row {
  public:
    virtual ~row() = default;
    virtual bool null(size_t column) const = 0;
    virtual int64_t integer(size_t column) const = 0;
    virtual double number(size_t column) const = 0;
    virtual std::string_view text(size_t column) const = 0;
};
using row_reader = std::function<void(const row &)>;

using statement_id = size_t;

class connection {
  public:
    virtual ~connection() = default;
    virtual history::dialect dialect() const = 0;
    // What the user named, for messages; a password in it masked.
    virtual const std::string &name() const = 0;

    // Statements of the history's own text, without parameters, one after another.
    virtual void execute(const std::string &sql) = 0;
    // A query with its parameters bound; each row of the answer in turn.
    virtual void query(const std::string &sql, std::span<const cell> values,
                       const row_reader &each) = 0;
    // A write prepared once and run with values bound, its result taken by the next
    // flush or commit at the latest.
    virtual statement_id prepare(const std::string &sql) = 0;
    virtual void write(statement_id statement, std::span<const cell> values) = 0;
    virtual void flush() = 0;

    // A transaction that writes. begin_write waits for any other writer to end its own
    // (saying so once on stderr), and for the history's own lock on the server, so that
    // the schema is looked at and changed by one process at a time.
    virtual void begin_write() = 0;
    // A transaction that looks at the schema and may change it: one process at a time,
    // on a server too, where runs otherwise write side by side.
    virtual void begin_schema_change() = 0;
    // A transaction that only reads, and sees one state of the history throughout.
    virtual void begin_read() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;

    // The tables of the database, and the columns of one (in its order).
    virtual std::vector<std::string> tables() = 0;
    virtual std::vector<std::string> columns(const std::string &table) = 0;
};

// Whether a history's name is a PostgreSQL server's address.
bool is_server_address(std::string_view target);
// The address with the password it holds, if any, replaced by "***".
std::string masked_address(std::string_view address);

// A connection to an SQLite file that exists, only to read it: nothing in the file is
// changed, and a file that is no SQLite database fails at the first query.
std::unique_ptr<connection> open_sqlite_to_read(const std::string &path);
// A connection that may write, the file made when missing; WAL mode.
std::unique_ptr<connection> open_sqlite_to_write(const std::string &path);
// A connection to the server; cli::input_error names the address (its password masked)
// and the server's reason.
std::unique_ptr<connection> open_postgresql(const std::string &address);

// What an answer's cell holds, for the rare place that reads one value.
std::optional<int64_t> single_integer(connection &c, const std::string &sql,
                                      std::span<const cell> values = {});

} // namespace history

#endif
