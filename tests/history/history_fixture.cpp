// Judged modules, images and histories for the history's tests.
#include "history_fixture.h"

#include <libpq-fe.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

#include "history/store.h"
#include "log_stub.h"
#include "reference_fields.h"
#include "reference_layout.h"
#include "sentinel_record.h"

namespace history_fixture {
namespace {

namespace fs = std::filesystem;

// Builds what the history's tests store and read back: images with chosen values, modules judged
// from them, and a throwaway database for each history. A judged module runs the library on its
// image, then takes its verdicts, mask and mesh figures from the reference layout. A test history
// owns a folder, and on the server a schema too, from construction to destruction. Its query
// helpers open a new connection for each call, so they see only what other connections have
// committed.
constexpr const char SERVER_VARIABLE[] = "ZORBEL_TEST_POSTGRESQL";

// The folder of each test history, unique within the machine.
std::string fresh_folder()
{
    // The process id separates test programs running at once, the serial the histories within one.
    // A folder left by an earlier process with the same id is removed first.
    static std::atomic<int> serial{0};
    const fs::path base = fs::temp_directory_path();
    const fs::path dir =
        base / ("zorbel-history-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

// Statements on the test server, as its own user.
void on_server(const std::string &sql)
{
    PGconn *c = PQconnectdb(test_history::server().c_str());
    if (PQstatus(c) != CONNECTION_OK) {
        // The message belongs to the connection, so it is copied before PQfinish frees it.
        const std::string why = PQerrorMessage(c);
        PQfinish(c);
        throw std::runtime_error("the test server: " + why);
    }
    PQsetNoticeProcessor(
        c, [](void *, const char *) {}, nullptr); // "schema ... does not exist"
    PGresult *r = PQexec(c, sql.c_str());
    // For several statements in one string, PQexec returns the last result, or that of the
    // statement that failed.
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    const std::string why = PQresultErrorMessage(r);
    PQclear(r);
    PQfinish(c);
    if (!ok) {
        throw std::runtime_error("the test server: " + sql + ": " + why);
    }
}

std::unique_ptr<history::connection> open_raw(const test_history &h)
{
    return h.postgresql() ? history::open_postgresql(h.target())
                          : history::open_sqlite_to_write(h.target());
}

} // namespace

judged_module::judged_module(hostemu::loaded_library &lib, std::vector<uint8_t> bytes,
                             std::string path)
    : sha256_(history::digest_of(bytes))
{
    dump_.path = std::move(path);
    dump_.file_size = bytes.size();
    // The digest and file_size cover the whole file; only the bytes to be judged are cut to the
    // image size.
    if (bytes.size() > hostemu::IMAGE_SIZE) {
        bytes.resize(hostemu::IMAGE_SIZE);
        dump_.bytes_ignored = true;
    }
    dump_.bytes = bytes;
    result_.image = bytes;
    hostemu::lend_image(*result_.record, result_.image);
    // The library's status outlasts a run, so it is reset before formatting; otherwise an earlier
    // module could show in this one's result.
    lib.restore_fresh_state();
    lib.format(result_.record.get());

    // These pointers lead into this same object, so a copy or move of the members would still
    // point at the source.
    judged_.dump = &dump_;
    judged_.run = &result_;
    // The mask comes from the reference's verdicts, not from the library's report. With only the
    // AF block failing it is 0x04, published as "fail".
    uint32_t mask = 0;
    const std::span<const hostemu::block_layout> blocks = hostemu::blocks();
    for (size_t b = 0; b < blocks.size(); ++b) {
        judged_.blocks[b].layout = &blocks[b];
        judged_.blocks[b].verdict = hostemu::judge_block(result_.image, blocks[b]);
        if (!judged_.blocks[b].valid()) {
            mask |= blocks[b].error_bit;
        }
    }
    judged_.published = mask == 0 ? "ok" : "fail";
    judged_.error_mask = mask;
    const std::span<const hostemu::dump_field *const> meshes = hostemu::mesh_fields();
    for (size_t m = 0; m < meshes.size(); ++m) {
        if (judged_.block(hostemu::block_of(*meshes[m])).valid()) {
            judged_.figures[m] =
                hostemu::figures_of(hostemu::decoded_mesh(*meshes[m], judged_.sources()));
        }
    }
}

void judged_module::keep_limits()
{
    // Emplaced only once, so a second broken rule doesn't discard the first.
    if (!limits_) {
        limits_.emplace();
    }
}

lot::entry judged_module::entry() const
{
    // The entry points into this module, which must outlive it. A null limits pointer means
    // keep_limits was never reached.
    return {dump_.path, {}, &judged_, limits_ ? &*limits_ : nullptr};
}

void judged_module::break_rule(const std::string &rule, const std::string &value,
                               const std::string &allowed)
{
    keep_limits();
    allowed_.push_back(allowed);
    lot::broken_rule &b = limits_->broken.emplace_back();
    b.rule = rule;
    b.value_text = value;
    b.allowed = allowed_.back();
    b.text = rule + " " + value + " (" + allowed + ")";
    char *end = nullptr;
    const double n = std::strtod(value.c_str(), &end);
    // Only a text that strtod consumes whole counts as a number: "412" does, while "412x" and an
    // empty text stay text.
    if (end != value.c_str() && *end == '\0') {
        b.value.type = lot::rule_value_kind::number;
        b.value.numbers[0] = n;
    } else {
        b.value.type = lot::rule_value_kind::text;
        b.value.text = value;
    }
}

std::vector<uint8_t> image_with(const module_values &v)
{
    hostemu::eeprom_image img = hostemu::eeprom_image::valid();
    if (v.af_infinity) {
        img.set_be16(hostemu::AF_INFINITY_OFFSET, *v.af_infinity);
    }
    if (v.af_macro) {
        img.set_be16(hostemu::AF_MACRO_OFFSET, *v.af_macro);
    }
    if (v.wb_r_gr) {
        img.set_be16(hostemu::WB_R_GR_OFFSET, *v.wb_r_gr);
    }
    if (v.wb_golden_r_gr) {
        img.set_be16(hostemu::WB_GOLDEN_R_GR_OFFSET, *v.wb_golden_r_gr);
    }
    if (v.module_id) {
        img.set(hostemu::MODULE_ID_OFFSET, *v.module_id);
    }
    if (v.lens_id) {
        img.set(hostemu::LENS_ID_OFFSET, *v.lens_id);
    }
    if (v.year) {
        img.set(hostemu::YEAR_OFFSET, *v.year);
    }
    if (v.month) {
        img.set(hostemu::MONTH_OFFSET, *v.month);
    }
    if (v.day) {
        img.set(hostemu::DAY_OFFSET, *v.day);
    }
    // Sums are recomputed after the last value is set, so the changed blocks still pass their
    // checksums.
    img.fix_sums();
    // Must follow fix_sums, which would otherwise repair the broken sum.
    if (v.corrupt_af) {
        img.bump(hostemu::AF_SUM_OFFSET);
    }
    return img.bytes();
}

void write_bytes(const std::string &path, const std::vector<uint8_t> &bytes)
{
    const fs::path p(path);
    if (p.has_parent_path()) {
        fs::create_directories(p.parent_path());
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::string test_history::server()
{
    const char *s = std::getenv(SERVER_VARIABLE);
    // Unset and empty read the same, which the backend fixture uses to skip the server cases.
    return s != nullptr ? s : "";
}

test_history::test_history(bool postgresql, const std::string &name)
    : postgresql_(postgresql), folder_(fresh_folder())
{
    if (!postgresql_) {
        target_ = folder_ + "/" + name + ".db";
        return;
    }
    static std::atomic<int> serial{0};
    // The name goes into the SQL unquoted, so it may hold only characters of a plain identifier,
    // as in t4711_0_lot.
    schema_ = "t" + std::to_string(getpid()) + "_" + std::to_string(serial++) + "_" + name;
    on_server("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE; CREATE SCHEMA " + schema_);
    const std::string base = server();
    // The server must be named as a URI: the option is added as a query parameter, with %3D
    // decoding to an equals sign. Unqualified table names then resolve in this schema on every
    // connection to target_.
    target_ = base + (base.find('?') == std::string::npos ? "?" : "&") +
              "options=-csearch_path%3D" + schema_;
}

test_history::~test_history()
{
    if (postgresql_) {
        // An exception leaving a destructor would end the test program.
        try {
            on_server("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
        } catch (const std::exception &) {
            // the server went away: its schemas went with it
        }
    }
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

int64_t test_history::count(const std::string &sql) const
{
    const std::unique_ptr<history::connection> c = open_raw(*this);
    // -1 stands for no integer result, so it can't be mistaken for a count of zero.
    return history::single_integer(*c, sql).value_or(-1);
}

std::vector<std::string> test_history::texts(const std::string &sql) const
{
    std::vector<std::string> out;
    open_raw(*this)->query(sql, {}, [&](const history::row &r) {
        // First column only; a null becomes the text NULL.
        out.emplace_back(r.null(0) ? std::string_view("NULL") : r.text(0));
    });
    return out;
}

std::vector<double> test_history::numbers(const std::string &sql) const
{
    std::vector<double> out;
    open_raw(*this)->query(sql, {}, [&](const history::row &r) { out.push_back(r.number(0)); });
    return out;
}

void test_history::execute(const std::string &sql) const
{
    open_raw(*this)->execute(sql);
}

hostemu::loaded_library &library()
{
    // Loaded at the first call and shared by the whole process; the log mode is set again at each
    // call.
    static hostemu::loaded_library lib;
    log_stub_set_mode(LOG_STUB_DISCARD); // the library's lines are not what these tests read
    return lib;
}

int exit_status_of(pid_t pid)
{
    int status = 0;
    // A signal can interrupt the wait, which is then repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal gives 128 plus its number, as shells do: signal 9 gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace history_fixture
