// The history in an SQLite file: WAL mode, so that readers never wait for a writer and a
// writer never for readers; one writer at a time, a second one waiting for the first
// (its BEGIN IMMEDIATE retried until the lock is free); statements prepared once.
#include <sqlite3.h>

#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "cli/errors.h"
#include "files/path_text.h"
#include "history/backends.h"
#include "history/store.h"

namespace history {
namespace {

constexpr int BUSY_WAIT_MS = 20; // between two tries of a lock another process holds
// The pages a writer keeps in memory, in KiB: a run's pages (about 850 bytes a module,
// its indexes' included) are written to the WAL once rather than spilled and read back
// while the run goes on, and the memory stays within this however large the run.
constexpr int WRITER_CACHE_KIB = 65536;

// Our statements number their parameters $1, $2 as the server does; SQLite numbers
// them ?1, ?2. The text is the history's own, with no '$' but before a parameter.
std::string sqlite_parameters(const std::string &sql)
{
    std::string out = sql;
    for (char &c : out) {
        if (c == '$') {
            c = '?';
        }
    }
    return out;
}

class sqlite_row : public row {
  public:
    explicit sqlite_row(sqlite3_stmt *s) : s_(s) {}
    bool null(size_t column) const override
    {
        return sqlite3_column_type(s_, index(column)) == SQLITE_NULL;
    }
    int64_t integer(size_t column) const override
    {
        return sqlite3_column_int64(s_, index(column));
    }
    double number(size_t column) const override { return sqlite3_column_double(s_, index(column)); }
    std::string_view text(size_t column) const override
    {
        const unsigned char *t = sqlite3_column_text(s_, index(column));
        const int n = sqlite3_column_bytes(s_, index(column));
        return t == nullptr
                   ? std::string_view()
                   : std::string_view(reinterpret_cast<const char *>(t), static_cast<size_t>(n));
    }

  private:
    static int index(size_t column) { return static_cast<int>(column); }
    sqlite3_stmt *s_;
};

class sqlite_connection : public connection {
  public:
    sqlite_connection(const std::string &path, bool writable) : name_(files::shown_name(path))
    {
        const int flags =
            writable ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
        const int rc = sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            const std::string why = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
            sqlite3_close(db_);
            db_ = nullptr;
            throw cli::input_error(name_ + ": cannot open the history: " + why);
        }
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_handler(db_, &sqlite_connection::busy, this);
        if (writable) {
            set_wal_mode();
            sqlite_connection::execute("PRAGMA cache_size = -" + std::to_string(WRITER_CACHE_KIB));
        }
    }
    ~sqlite_connection() override
    {
        for (sqlite3_stmt *s : prepared_) {
            sqlite3_finalize(s);
        }
        if (sqlite3_get_autocommit(db_) == 0) {
            (void)sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); // what is not
                                                                            // committed is lost
        }
        sqlite3_close(db_);
    }
    sqlite_connection(const sqlite_connection &) = delete;
    sqlite_connection &operator=(const sqlite_connection &) = delete;

    history::dialect dialect() const override { return dialect::sqlite; }
    const std::string &name() const override { return name_; }

    void execute(const std::string &sql) override
    {
        char *message = nullptr;
        const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
        const std::string why = message != nullptr ? message : "";
        sqlite3_free(message);
        check(rc, why);
    }

    void query(const std::string &sql, std::span<const cell> values,
               const row_reader &each) override
    {
        sqlite3_stmt *s = nullptr;
        check(sqlite3_prepare_v2(db_, sqlite_parameters(sql).c_str(), -1, &s, nullptr));
        try {
            bind(s, values);
            const sqlite_row r(s);
            int rc = 0;
            while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
                each(r);
            }
            check(rc);
        } catch (...) {
            sqlite3_finalize(s);
            throw;
        }
        sqlite3_finalize(s);
    }

    statement_id prepare(const std::string &sql) override
    {
        sqlite3_stmt *s = nullptr;
        check(sqlite3_prepare_v3(db_, sqlite_parameters(sql).c_str(), -1, SQLITE_PREPARE_PERSISTENT,
                                 &s, nullptr));
        prepared_.push_back(s);
        return prepared_.size() - 1;
    }

    void write(statement_id statement, std::span<const cell> values) override
    {
        sqlite3_stmt *s = prepared_.at(statement);
        bind(s, values);
        const int rc = sqlite3_step(s);
        const std::string why = rc == SQLITE_DONE ? std::string() : sqlite3_errmsg(db_);
        sqlite3_reset(s);
        check(rc == SQLITE_ROW ? SQLITE_DONE : rc, why);
    }

    void flush() override {}

    void begin_write() override { execute("BEGIN IMMEDIATE"); }
    void begin_schema_change() override { begin_write(); }
    void begin_read() override { execute("BEGIN DEFERRED"); }
    void commit() override { execute("COMMIT"); }
    void rollback() override
    {
        if (sqlite3_get_autocommit(db_) == 0) {
            execute("ROLLBACK");
        }
    }

    std::vector<std::string> tables() override
    {
        return names("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", {});
    }
    std::vector<std::string> columns(const std::string &table) override
    {
        const cell t = cell::of(std::string_view(table));
        return names("SELECT name FROM pragma_table_info($1) ORDER BY cid", {&t, 1});
    }

  private:
    // Another process holds the lock: said once, then tried again and again until it
    // lets go (a run that is killed lets go of it too).
    static int busy(void *self, int tries)
    {
        auto *c = static_cast<sqlite_connection *>(self);
        if (tries == 0 && !c->said_busy_) {
            c->said_busy_ = true;
            std::cerr << cli::TOOL_NAME << ": " << c->name_
                      << ": another run is writing to this history; waiting for it\n";
        }
        sqlite3_sleep(BUSY_WAIT_MS);
        return 1;
    }

    void set_wal_mode()
    {
        std::string mode;
        // Called while the connection is made: this class's own query, named as such.
        sqlite_connection::query("PRAGMA journal_mode = WAL", {},
                                 [&](const row &r) { mode = r.text(0); });
        if (mode != "wal") {
            throw cli::input_error(name_ + ": the history cannot be kept in WAL mode here (" +
                                   (mode.empty() ? std::string("no answer") : mode) +
                                   "): a folder on a local file system is needed");
        }
    }

    std::vector<std::string> names(const std::string &sql, std::span<const cell> values)
    {
        std::vector<std::string> out;
        query(sql, values, [&](const row &r) { out.emplace_back(r.text(0)); });
        return out;
    }

    void bind(sqlite3_stmt *s, std::span<const cell> values)
    {
        check(sqlite3_clear_bindings(s));
        for (size_t i = 0; i < values.size(); ++i) {
            const int at = static_cast<int>(i) + 1;
            const cell &v = values[i];
            switch (v.type) {
            case cell::kind::null:
                check(sqlite3_bind_null(s, at));
                break;
            case cell::kind::integer:
                check(sqlite3_bind_int64(s, at, v.integer));
                break;
            case cell::kind::number:
                check(sqlite3_bind_double(s, at, v.number));
                break;
            case cell::kind::text:
                check(sqlite3_bind_text64(s, at, v.text.data(), v.text.size(), SQLITE_STATIC,
                                          SQLITE_UTF8));
                break;
            }
        }
    }

    // A file that is no SQLite database, or a damaged one, is an input error as every
    // other failure is: the history cannot be used as it is.
    void check(int rc, const std::string &detail = "") const
    {
        if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) {
            return;
        }
        const int primary = rc & 0xff;
        if (primary == SQLITE_NOTADB) {
            throw cli::input_error(name_ + ": not a history: not an SQLite database");
        }
        if (primary == SQLITE_CORRUPT) {
            throw cli::input_error(name_ + ": not a history: a damaged SQLite database");
        }
        const std::string why = !detail.empty() ? detail : sqlite3_errmsg(db_);
        throw cli::input_error(name_ + ": " + why);
    }

    std::string name_;
    sqlite3 *db_ = nullptr;
    std::vector<sqlite3_stmt *> prepared_;
    bool said_busy_ = false;
};

} // namespace

std::unique_ptr<connection> sqlite_connection_to_read(const std::string &path)
{
    return std::make_unique<sqlite_connection>(path, false);
}

std::unique_ptr<connection> sqlite_connection_to_write(const std::string &path)
{
    return std::make_unique<sqlite_connection>(path, true);
}

} // namespace history
