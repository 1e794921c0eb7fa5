// The history on a PostgreSQL server, through libpq: the address as the user gives it
// (the server's own authentication, as libpq does it: a password file, a certificate,
// the peer's user), writes prepared once and sent ahead in a pipeline, long answers
// read through a cursor a slice at a time.
#include <libpq-fe.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/errors.h"
#include "history/store.h"

namespace history {
namespace {

// The type of a parameter, so that the server need not guess it (pg_type's numbers).
constexpr Oid INT8_TYPE = 20;
constexpr Oid FLOAT8_TYPE = 701;
constexpr Oid TEXT_TYPE = 25;
constexpr Oid UNKNOWN_TYPE = 0;

constexpr size_t PIPELINE_WRITES_MAX = 256; // sent ahead before their results are taken
constexpr const char FETCH_ROWS[] = "FETCH FORWARD 10000 FROM history_rows";
constexpr int FETCH_COUNT = 10000;
// The key of the transaction lock that makes looking at and changing the schema one
// process's work at a time: "zorbel-h" as eight bytes.
constexpr const char SCHEMA_LOCK[] = "SELECT pg_advisory_xact_lock(8751730224372785768)";

// The server's message without its last line end.
std::string trimmed(const char *message)
{
    std::string m = message != nullptr ? message : "";
    while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) {
        m.pop_back();
    }
    return m;
}

// Values as the text the server reads: a number as the shortest text that gives it
// back exactly.
class parameter_texts {
  public:
    explicit parameter_texts(std::span<const cell> values)
    {
        texts_.resize(values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            const cell &v = values[i];
            switch (v.type) {
            case cell::kind::null:
                types_.push_back(UNKNOWN_TYPE);
                break;
            case cell::kind::integer:
                texts_[i] = number_text(v.integer);
                types_.push_back(INT8_TYPE);
                break;
            case cell::kind::number:
                texts_[i] = number_text(v.number);
                types_.push_back(FLOAT8_TYPE);
                break;
            case cell::kind::text:
                texts_[i].assign(v.text);
                types_.push_back(TEXT_TYPE);
                break;
            }
        }
        for (size_t i = 0; i < values.size(); ++i) {
            pointers_.push_back(values[i].type == cell::kind::null ? nullptr : texts_[i].c_str());
        }
    }
    int count() const { return static_cast<int>(pointers_.size()); }
    const char *const *values() const { return pointers_.data(); }
    const Oid *types() const { return types_.data(); }

  private:
    template <typename T> static std::string number_text(T v)
    {
        std::array<char, 32> buf{};
        const auto [end, error] = std::to_chars(buf.data(), buf.data() + buf.size(), v);
        return error == std::errc() ? std::string(buf.data(), end) : std::string();
    }
    std::vector<std::string> texts_;
    std::vector<const char *> pointers_;
    std::vector<Oid> types_;
};

class postgresql_row : public row {
  public:
    postgresql_row(const PGresult *r, int at) : r_(r), at_(at) {}
    bool null(size_t column) const override { return PQgetisnull(r_, at_, index(column)) != 0; }
    int64_t integer(size_t column) const override
    {
        const std::string_view t = text(column);
        int64_t v = 0;
        std::from_chars(t.data(), t.data() + t.size(), v);
        return v;
    }
    // The server writes a number as the shortest text that gives it back (or "Infinity",
    // "NaN"), which from_chars reads back to the bit.
    double number(size_t column) const override
    {
        const std::string_view t = text(column);
        double v = 0;
        std::from_chars(t.data(), t.data() + t.size(), v);
        return v;
    }
    std::string_view text(size_t column) const override
    {
        return {PQgetvalue(r_, at_, index(column)),
                static_cast<size_t>(PQgetlength(r_, at_, index(column)))};
    }
    void move_to(int at) { at_ = at; }

  private:
    static int index(size_t column) { return static_cast<int>(column); }
    const PGresult *r_;
    int at_;
};

// A result freed when it goes.
struct result_holder {
    PGresult *r;
    explicit result_holder(PGresult *result) : r(result) {}
    ~result_holder() { PQclear(r); }
    result_holder(const result_holder &) = delete;
    result_holder &operator=(const result_holder &) = delete;
};

void drop_notice(void * /*unused*/, const char * /*message*/) {}

class postgresql_connection : public connection {
  public:
    explicit postgresql_connection(const std::string &address)
        : name_(masked_address(address)), conn_(PQconnectdb(address.c_str()))
    {
        if (conn_ == nullptr) {
            throw cli::input_error(name_ + ": cannot connect: out of memory");
        }
        if (PQstatus(conn_) != CONNECTION_OK) {
            const std::string why = trimmed(PQerrorMessage(conn_));
            PQfinish(conn_);
            conn_ = nullptr;
            throw cli::input_error(name_ + ": cannot connect: " + why);
        }
        PQsetNoticeProcessor(conn_, drop_notice, nullptr);
        // Floats as the shortest text that gives them back exactly (older servers: 17
        // digits), and times in one zone whatever the server's own.
        postgresql_connection::execute("SET extra_float_digits = 3; SET TIME ZONE 'UTC'");
    }
    ~postgresql_connection() override { PQfinish(conn_); }
    postgresql_connection(const postgresql_connection &) = delete;
    postgresql_connection &operator=(const postgresql_connection &) = delete;

    history::dialect dialect() const override { return dialect::postgresql; }
    const std::string &name() const override { return name_; }

    void execute(const std::string &sql) override
    {
        const result_holder r(PQexec(conn_, sql.c_str()));
        check(r.r);
    }

    void query(const std::string &sql, std::span<const cell> values,
               const row_reader &each) override
    {
        if (!sql.starts_with("SELECT")) {
            // A write that answers (RETURNING) reads its few rows at once.
            const parameter_texts p(values);
            const result_holder r(PQexecParams(conn_, sql.c_str(), p.count(), p.types(), p.values(),
                                               nullptr, nullptr, 0));
            check(r.r);
            read_rows(r.r, each);
            return;
        }
        const bool own = PQtransactionStatus(conn_) == PQTRANS_IDLE;
        if (own) {
            execute("BEGIN READ ONLY");
        }
        try {
            read_through_cursor(sql, values, each);
        } catch (...) {
            if (own) {
                (void)PQexec(conn_, "ROLLBACK"); // the error at hand is the one to report
            }
            throw;
        }
        if (own) {
            execute("COMMIT");
        }
    }

    statement_id prepare(const std::string &sql) override
    {
        const std::string statement = "history_" + std::to_string(prepared_++);
        const result_holder r(PQprepare(conn_, statement.c_str(), sql.c_str(), 0, nullptr));
        check(r.r);
        return prepared_ - 1;
    }

    void write(statement_id statement, std::span<const cell> values) override
    {
        if (PQpipelineStatus(conn_) == PQ_PIPELINE_OFF && PQenterPipelineMode(conn_) != 1) {
            fail("cannot send ahead");
        }
        const std::string prepared = "history_" + std::to_string(statement);
        const parameter_texts p(values);
        if (PQsendQueryPrepared(conn_, prepared.c_str(), p.count(), p.values(), nullptr, nullptr,
                                0) != 1) {
            fail("cannot send");
        }
        if (++pending_ >= PIPELINE_WRITES_MAX) {
            flush();
        }
    }

    // Takes the result of every write sent ahead; the first error is the one reported
    // (the server skips the rest up to the sync).
    void flush() override
    {
        if (PQpipelineStatus(conn_) == PQ_PIPELINE_OFF) {
            return;
        }
        if (PQpipelineSync(conn_) != 1) {
            fail("cannot send");
        }
        std::string error;
        for (;;) {
            PGresult *r = PQgetResult(conn_);
            if (r == nullptr) {
                if (PQstatus(conn_) == CONNECTION_BAD) {
                    fail("the connection was lost");
                }
                continue; // the end of one write's results
            }
            const ExecStatusType status = PQresultStatus(r);
            if (status == PGRES_PIPELINE_SYNC) {
                PQclear(r);
                break;
            }
            if (status != PGRES_COMMAND_OK && status != PGRES_PIPELINE_ABORTED && error.empty()) {
                error = trimmed(PQresultErrorMessage(r));
            }
            PQclear(r);
        }
        pending_ = 0;
        if (PQexitPipelineMode(conn_) != 1) {
            fail("cannot end sending ahead");
        }
        if (!error.empty()) {
            throw cli::input_error(name_ + ": " + error);
        }
    }

    void begin_write() override { execute("BEGIN"); }
    void begin_schema_change() override { execute(std::string("BEGIN; ") + SCHEMA_LOCK); }
    void begin_read() override { execute("BEGIN READ ONLY"); }
    void commit() override
    {
        flush();
        execute("COMMIT");
    }
    void rollback() override
    {
        if (PQpipelineStatus(conn_) != PQ_PIPELINE_OFF) {
            try {
                flush();
            } catch (const cli::input_error &) {
                // the transaction is being given up: its errors no longer matter
            }
        }
        if (PQtransactionStatus(conn_) != PQTRANS_IDLE) {
            execute("ROLLBACK");
        }
    }

    std::vector<std::string> tables() override
    {
        return names("SELECT table_name FROM information_schema.tables "
                     "WHERE table_schema = current_schema() ORDER BY table_name",
                     {});
    }
    std::vector<std::string> columns(const std::string &table) override
    {
        const cell t = cell::of(std::string_view(table));
        return names("SELECT column_name FROM information_schema.columns "
                     "WHERE table_schema = current_schema() AND table_name = $1 "
                     "ORDER BY ordinal_position",
                     {&t, 1});
    }

  private:
    void read_through_cursor(const std::string &sql, std::span<const cell> values,
                             const row_reader &each)
    {
        const parameter_texts p(values);
        const std::string declare = "DECLARE history_rows NO SCROLL CURSOR FOR " + sql;
        {
            const result_holder r(PQexecParams(conn_, declare.c_str(), p.count(), p.types(),
                                               p.values(), nullptr, nullptr, 0));
            check(r.r);
        }
        for (;;) {
            const result_holder r(PQexec(conn_, FETCH_ROWS));
            check(r.r);
            if (read_rows(r.r, each) < FETCH_COUNT) {
                break;
            }
        }
        execute("CLOSE history_rows");
    }

    static int read_rows(const PGresult *r, const row_reader &each)
    {
        const int n = PQntuples(r);
        postgresql_row at(r, 0);
        for (int i = 0; i < n; ++i) {
            at.move_to(i);
            each(at);
        }
        return n;
    }

    std::vector<std::string> names(const std::string &sql, std::span<const cell> values)
    {
        std::vector<std::string> out;
        query(sql, values, [&](const row &r) { out.emplace_back(r.text(0)); });
        return out;
    }

    void check(const PGresult *r) const
    {
        const ExecStatusType status = PQresultStatus(r);
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
            return;
        }
        throw cli::input_error(
            name_ + ": " + trimmed(r != nullptr ? PQresultErrorMessage(r) : PQerrorMessage(conn_)));
    }

    [[noreturn]] void fail(const char *what) const
    {
        throw cli::input_error(name_ + ": " + what + ": " + trimmed(PQerrorMessage(conn_)));
    }

    std::string name_;
    PGconn *conn_;
    size_t prepared_ = 0;
    size_t pending_ = 0;
};

} // namespace

bool is_server_address(std::string_view target)
{
    return target.starts_with("postgresql://") || target.starts_with("postgres://");
}

std::string masked_address(std::string_view address)
{
    std::string out(address);
    const size_t scheme = out.find("://");
    if (scheme == std::string::npos) {
        return out;
    }
    const size_t authority = scheme + 3;
    const size_t authority_end = std::min(out.find_first_of("/?#", authority), out.size());
    const size_t at = out.rfind('@', authority_end);
    if (at != std::string::npos && at >= authority) {
        const size_t colon = out.find(':', authority);
        if (colon != std::string::npos && colon < at) {
            out.replace(colon + 1, at - colon - 1, "***");
        }
    }
    // A password among the parameters: "?password=..." or "&password=...".
    for (size_t p = out.find("password=", authority); p != std::string::npos;
         p = out.find("password=", p + 1)) {
        if (p == 0 || (out[p - 1] != '?' && out[p - 1] != '&')) {
            continue;
        }
        const size_t value = p + std::string_view("password=").size();
        const size_t end = std::min(out.find_first_of("&#", value), out.size());
        out.replace(value, end - value, "***");
    }
    return out;
}

std::unique_ptr<connection> open_postgresql(const std::string &address)
{
    return std::make_unique<postgresql_connection>(address);
}

} // namespace history
