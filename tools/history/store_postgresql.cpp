// The history on a PostgreSQL server, through libpq: the address as the user gives it
// (the server's own authentication, as libpq does it: a password file, a certificate,
// the peer's user), writes prepared once and sent ahead in a pipeline, long answers
// read through a cursor a slice at a time.
#include <libpq-fe.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <stdexcept>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/errors.h"
#include "history/backends.h"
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

// The types of the columns the history's queries read (pg_type's numbers).
constexpr Oid BOOL_TYPE = 16;
constexpr Oid INT2_TYPE = 21;
constexpr Oid INT4_TYPE = 23;
constexpr Oid FLOAT4_TYPE = 700;
constexpr int BINARY_FORMAT = 1;

// A row of an answer, in text (a write's RETURNING) or in binary (a cursor's slices,
// which the server need not turn into text nor the tool read back from it): whole
// numbers and floats big-endian in their widths, a text as its bytes.
class postgresql_row : public row {
  public:
    postgresql_row(const PGresult *r, int at) : r_(r), at_(at), texts_(PQnfields(r)) {}
    bool null(size_t column) const override { return PQgetisnull(r_, at_, index(column)) != 0; }
    int64_t integer(size_t column) const override
    {
        if (binary(column)) {
            return binary_integer(column);
        }
        const std::string_view t = raw(column);
        int64_t v = 0;
        std::from_chars(t.data(), t.data() + t.size(), v);
        return v;
    }
    // In text, the server writes a number as the shortest text that gives it back (or
    // "Infinity", "NaN"), which from_chars reads back to the bit.
    double number(size_t column) const override
    {
        if (binary(column)) {
            const Oid type = PQftype(r_, index(column));
            if (type == FLOAT8_TYPE) {
                return std::bit_cast<double>(big_endian(column, sizeof(double)));
            }
            if (type == FLOAT4_TYPE) {
                return static_cast<double>(
                    std::bit_cast<float>(static_cast<uint32_t>(big_endian(column, sizeof(float)))));
            }
            return static_cast<double>(binary_integer(column));
        }
        const std::string_view t = raw(column);
        double v = 0;
        std::from_chars(t.data(), t.data() + t.size(), v);
        return v;
    }
    // A binary number as the text the server would write of it.
    std::string_view text(size_t column) const override
    {
        if (!binary(column)) {
            return raw(column);
        }
        const Oid type = PQftype(r_, index(column));
        std::string &t = texts_[column];
        if (type == FLOAT8_TYPE || type == FLOAT4_TYPE) {
            t = number_text(number(column));
        } else if (type == INT8_TYPE || type == INT4_TYPE || type == INT2_TYPE) {
            t = number_text(binary_integer(column));
        } else if (type == BOOL_TYPE) {
            t.assign(1, binary_integer(column) != 0 ? 't' : 'f');
        } else {
            return raw(column);
        }
        return t;
    }
    void move_to(int at) { at_ = at; }

  private:
    static int index(size_t column) { return static_cast<int>(column); }
    bool binary(size_t column) const { return PQfformat(r_, index(column)) == BINARY_FORMAT; }
    std::string_view raw(size_t column) const
    {
        return {PQgetvalue(r_, at_, index(column)),
                static_cast<size_t>(PQgetlength(r_, at_, index(column)))};
    }
    // The value's bytes as an unsigned number; a value of another width is a fault of
    // the query, read as 0.
    uint64_t big_endian(size_t column, size_t width) const
    {
        const std::string_view b = raw(column);
        if (b.size() != width) {
            return 0;
        }
        uint64_t v = 0;
        for (const char c : b) {
            v = v << 8 | static_cast<uint8_t>(c);
        }
        return v;
    }
    int64_t binary_integer(size_t column) const
    {
        switch (PQftype(r_, index(column))) {
        case INT8_TYPE:
            return static_cast<int64_t>(big_endian(column, sizeof(int64_t)));
        case INT4_TYPE:
            return static_cast<int32_t>(big_endian(column, sizeof(int32_t)));
        case INT2_TYPE:
            return static_cast<int16_t>(big_endian(column, sizeof(int16_t)));
        case BOOL_TYPE:
            return static_cast<int64_t>(big_endian(column, 1));
        case FLOAT8_TYPE:
            return static_cast<int64_t>(std::bit_cast<double>(big_endian(column, sizeof(double))));
        default:
            break;
        }
        throw std::logic_error("a column of type " + std::to_string(PQftype(r_, index(column))) +
                               " read as a whole number");
    }
    template <typename T> static std::string number_text(T v)
    {
        std::array<char, 32> buf{};
        const auto [end, error] = std::to_chars(buf.data(), buf.data() + buf.size(), v);
        return error == std::errc() ? std::string(buf.data(), end) : std::string();
    }

    const PGresult *r_;
    int at_;
    mutable std::vector<std::string> texts_; // of the binary numbers text() was asked for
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
        // digits), times in one zone whatever the server's own, and no just-in-time
        // compiling of a query: for the views' scans of wide rows it costs more than it
        // gains (a second of three at 1,000,000 modules).
        postgresql_connection::execute(
            "SET extra_float_digits = 3; SET TIME ZONE 'UTC'; SET jit = off");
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
        const std::string declare = "DECLARE history_rows BINARY NO SCROLL CURSOR FOR " + sql;
        {
            const result_holder r(PQexecParams(conn_, declare.c_str(), p.count(), p.types(),
                                               p.values(), nullptr, nullptr, 0));
            check(r.r);
        }
        // The next slice is asked for before this one is read, and what the server has
        // sent of it taken in every so often, so that the server makes it meanwhile.
        send_fetch();
        for (;;) {
            const result_holder r(fetched());
            check(r.r);
            const bool more = PQntuples(r.r) == FETCH_COUNT;
            if (more) {
                send_fetch();
            }
            read_rows(r.r, each, conn_);
            if (!more) {
                break;
            }
        }
        execute("CLOSE history_rows");
    }

    void send_fetch() const
    {
        if (PQsendQuery(conn_, FETCH_ROWS) != 1) {
            fail("cannot send");
        }
    }

    // The answer to the FETCH sent, whole.
    PGresult *fetched() const
    {
        PGresult *answer = nullptr;
        while (PGresult *r = PQgetResult(conn_)) {
            if (answer == nullptr) {
                answer = r;
            } else {
                PQclear(r);
            }
        }
        if (answer == nullptr) {
            fail("no answer");
        }
        return answer;
    }

    // taking: a connection whose next answer is taken in as the rows are read.
    static int read_rows(const PGresult *r, const row_reader &each, PGconn *taking = nullptr)
    {
        constexpr int ROWS_BETWEEN_TAKES = 32;
        const int n = PQntuples(r);
        postgresql_row at(r, 0);
        for (int i = 0; i < n; ++i) {
            at.move_to(i);
            each(at);
            if (taking != nullptr && i % ROWS_BETWEEN_TAKES == 0) {
                (void)PQconsumeInput(taking); // a broken connection shows at the next result
            }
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

std::unique_ptr<connection> postgresql_connection_to(const std::string &address)
{
    return std::make_unique<postgresql_connection>(address);
}

} // namespace history
