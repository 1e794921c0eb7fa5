// A run's rows, written through statements prepared once, committed at its end.
#include "history/recorder.h"

#include <array>
#include <bit>
#include <chrono>
#include <stdexcept>
#include <filesystem>

#include <limits.h>
#include <unistd.h>

#include "files/path_text.h"
#include "reference_layout.h"

namespace history {
namespace {

// The module row's own columns, before the value columns.
constexpr const char *MODULE_COLUMNS[] = {"run_id",     "ordinal", "checked_us", "path",
                                          "folder",     "size",    "sha256",     "published",
                                          "error_mask", "passed"};

// Records a run of checks as database rows inside one transaction. The recorder's constructor
// prepares the statements, begins the transaction and inserts the run; add writes a module with
// its broken rules; finish completes the run and commits, while destruction before that rolls it
// back. fill_row makes a module_row from a judged entry, and append_row and read_row carry such a
// row through a string of bytes. Values in a module_row follow the order of value_columns(), and
// the recorder picks from them the columns this history has.
std::string placeholders(size_t first, size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        // Numbers the parameters from first on: first 1 and count 3 give "$1, $2, $3".
        out += (i == 0 ? "$" : ", $") + std::to_string(first + i);
    }
    return out;
}

std::string folder_of(std::string_view path)
{
    const std::string folder = std::filesystem::path(std::string(path)).parent_path().string();
    // A bare file name has an empty parent path, which is stored as "." so that the folder is
    // never blank.
    return folder.empty() ? "." : files::path_text(folder);
}

// Only the first element of a value counts. Kinds that are no single number give nothing, and the
// rule is then kept by its text alone.
std::optional<double> number_of(const lot::rule_value &v)
{
    switch (v.type) {
    case lot::rule_value_kind::integer:
        return static_cast<double>(v.integers[0]);
    case lot::rule_value_kind::number:
        return v.numbers[0];
    default:
        break;
    }
    return std::nullopt;
}

// The bytes of a row: whole numbers little-endian in 8 bytes, a number's bits likewise,
// a text as its length in 4 bytes and its bytes, what may be missing after a byte that
// says whether it is there.
class row_bytes_writer {
  public:
    // Appends to the caller's string and keeps a reference to it, so the string must outlive the
    // writer.
    explicit row_bytes_writer(std::string &out) : out_(out) {}
    void whole(int64_t v) { put(static_cast<uint64_t>(v), sizeof(uint64_t)); }
    // The bits are kept rather than a decimal text, so each double, an infinity or a negative zero
    // included, comes back unchanged.
    void number(double v) { whole(std::bit_cast<int64_t>(v)); }
    void byte(uint8_t b) { out_ += static_cast<char>(b); }
    void text(std::string_view t)
    {
        // The length has to fit in 32 bits, as only its low 4 bytes are written.
        put(t.size(), sizeof(uint32_t));
        out_ += t;
    }

  private:
    // The low width bytes of v, the lowest first, in one append.
    void put(uint64_t v, size_t width)
    {
        std::array<char, sizeof(uint64_t)> b{};
        for (size_t i = 0; i < width; ++i) {
            // Shifting fixes the order whatever the processor's own: 0x0102 in a width of 4 gives
            // the bytes 02 01 00 00.
            b[i] = static_cast<char>(v >> (8 * i) & 0xff);
        }
        out_.append(b.data(), width);
    }
    std::string &out_;
};

// The counterpart of row_bytes_writer. The bytes carry no field names or tags, so the calls must
// come in the order of the writes. It only views its input, which must stay alive while it reads.
class row_bytes_reader {
  public:
    explicit row_bytes_reader(std::string_view in) : in_(in) {}
    int64_t whole()
    {
        const std::string_view b = take(sizeof(uint64_t));
        uint64_t u = 0;
        for (size_t i = 0; i < sizeof u; ++i) {
            // The step through uint8_t matters: a negative char widened directly would set all the
            // higher bits of the result.
            u |= static_cast<uint64_t>(static_cast<uint8_t>(b[i])) << (8 * i);
        }
        return static_cast<int64_t>(u);
    }
    double number() { return std::bit_cast<double>(whole()); }
    uint8_t byte() { return static_cast<uint8_t>(take(1)[0]); }
    void text(std::string &out)
    {
        const std::string_view b = take(sizeof(uint32_t));
        uint32_t n = 0;
        for (size_t i = 0; i < sizeof n; ++i) {
            n |= static_cast<uint32_t>(static_cast<uint8_t>(b[i])) << (8 * i);
        }
        out.assign(take(n));
    }
    bool done() const { return at_ == in_.size(); }

  private:
    std::string_view take(size_t n)
    {
        // Compared with what is left rather than by adding to at_, so a huge length cannot wrap.
        // at_ therefore never passes the end.
        if (n > in_.size() - at_) {
            throw std::logic_error("a module's row cut short");
        }
        const std::string_view b = in_.substr(at_, n);
        at_ += n;
        return b;
    }
    std::string_view in_;
    size_t at_ = 0;
};

// Fills one stored value from the judged dump. The tests run from the verdict, through the block's
// validity and the mesh figures, to a single decoded field, and the first that applies decides.
void set_value(stored_value &out, const value_column &v, const run::judged_dump &d,
               const hostemu::dump_sources &src)
{
    const run::block_judgement &b = d.blocks[v.block];
    // A column without a field holds the block's verdict. It is handled before the validity test
    // because the verdict of a block that failed is wanted as well.
    if (v.field == nullptr) {
        out.type = cell::kind::text;
        out.text = hostemu::verdict_name(b.verdict);
        return;
    }
    // Fields of a block that is not valid are stored as null, so they are not mistaken for
    // measurements. Only the type is changed: a reused value may still hold an old number or text,
    // and readers must go by the type.
    if (!b.valid()) {
        out.type = cell::kind::null;
        return;
    }
    // Mesh figures were already worked out with the judgement and are taken from there, by mesh
    // and by figure.
    if (v.statistic != nullptr) {
        out.type = cell::kind::number;
        out.number = d.figures[v.mesh][v.figure];
        return;
    }
    const hostemu::field_value fv = hostemu::decoded_element(*v.field, src);
    switch (fv.type) {
    case hostemu::field_type::f32:
        out.type = cell::kind::number;
        out.number = static_cast<double>(fv.single);
        break;
    case hostemu::field_type::text:
        out.type = cell::kind::text;
        out.text = fv.text.data();
        break;
    case hostemu::field_type::boolean:
        // There is no cell kind for yes and no, so they are kept as 1 and 0.
        out.type = cell::kind::integer;
        out.integer = fv.yes ? 1 : 0;
        break;
    default:
        out.type = cell::kind::integer;
        out.integer = fv.integer;
        break;
    }
}

} // namespace

int64_t now_us()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string host_name()
{
    std::array<char, HOST_NAME_MAX + 1> name{};
    // The call is given one byte less than the zeroed array holds, so the name ends in a NUL even
    // if it was cut.
    if (gethostname(name.data(), name.size() - 1) != 0) {
        return "";
    }
    return files::path_text(name.data());
}

// Overwrites a row that may hold the previous module, which lets its strings and vectors be used
// again. e.judged must be set; e.limits may be null.
void fill_row(module_row &out, const lot::entry &e, uintmax_t size, const digest &sha256,
              int64_t checked_us)
{
    const run::judged_dump &d = *e.judged;
    const std::string_view path = e.path;
    out.checked_us = checked_us;
    out.path = files::path_text(std::string(path));
    out.folder = folder_of(path);
    out.size = static_cast<int64_t>(size);
    out.sha256 = digest_text(sha256);
    out.published = d.published;
    out.error_mask = d.error_mask ? std::optional<int64_t>(*d.error_mask) : std::nullopt;
    out.passed = e.passed();
    const std::span<const value_column> columns = value_columns();
    // One value for each known column, whether or not this history has it; the choice is left to
    // recorder::add.
    out.values.resize(columns.size());
    const hostemu::dump_sources src = d.sources();
    for (size_t i = 0; i < columns.size(); ++i) {
        set_value(out.values[i], columns[i], d, src);
    }
    // Cleared outside the test below, or a module without limits would keep the rules the previous
    // one broke.
    out.broken.clear();
    if (e.limits != nullptr) {
        for (const lot::broken_rule &r : e.limits->broken) {
            out.broken.push_back({r.rule, files::path_text(r.value_text), number_of(r.value),
                                  files::path_text(std::string(r.allowed))});
        }
    }
}

// Must match read_row field by field, for nothing in the bytes says what comes next. A change to
// the order or the width of a field has to be made in both.
void append_row(std::string &out, const module_row &r)
{
    row_bytes_writer w(out);
    w.whole(r.checked_us);
    w.text(r.path);
    w.text(r.folder);
    w.whole(r.size);
    w.text(r.sha256);
    w.byte(r.published ? 1 : 0);
    if (r.published) {
        w.text(*r.published);
    }
    w.byte(r.error_mask ? 1 : 0);
    if (r.error_mask) {
        w.whole(*r.error_mask);
    }
    w.byte(r.passed ? 1 : 0);
    w.whole(static_cast<int64_t>(r.values.size()));
    for (const stored_value &v : r.values) {
        // The kind goes first, since it tells the reader how many bytes follow; a null has none
        // after it.
        w.byte(static_cast<uint8_t>(v.type));
        switch (v.type) {
        case cell::kind::null:
            break;
        case cell::kind::integer:
            w.whole(v.integer);
            break;
        case cell::kind::number:
            w.number(v.number);
            break;
        case cell::kind::text:
            w.text(v.text);
            break;
        }
    }
    w.whole(static_cast<int64_t>(r.broken.size()));
    for (const kept_rule &k : r.broken) {
        w.text(k.rule);
        w.text(k.value);
        w.byte(k.number ? 1 : 0);
        if (k.number) {
            w.number(*k.number);
        }
        w.text(k.allowed);
    }
}

// Reads what append_row wrote into a row that may be reused, so the optional parts are reset
// before their presence byte is looked at. A std::logic_error may leave out partly filled.
void read_row(std::string_view bytes, module_row &out)
{
    row_bytes_reader r(bytes);
    out.checked_us = r.whole();
    r.text(out.path);
    r.text(out.folder);
    out.size = r.whole();
    r.text(out.sha256);
    out.published.reset();
    if (r.byte() != 0) {
        r.text(out.published.emplace());
    }
    out.error_mask.reset();
    if (r.byte() != 0) {
        out.error_mask = r.whole();
    }
    out.passed = r.byte() != 0;
    const auto values = static_cast<size_t>(r.whole());
    // Checked before the resize, so a wrong count cannot ask for a huge allocation. A negative
    // count turns into a very large size_t and is refused here too.
    if (values > value_columns().size()) {
        throw std::logic_error("a module's row of too many values");
    }
    out.values.resize(values);
    for (stored_value &v : out.values) {
        const uint8_t kind = r.byte();
        // Tested before the cast, so that the switch below sees only the kinds it handles.
        if (kind > static_cast<uint8_t>(cell::kind::text)) {
            throw std::logic_error("a module's row with a value of no kind");
        }
        v.type = static_cast<cell::kind>(kind);
        switch (v.type) {
        case cell::kind::null:
            break;
        case cell::kind::integer:
            v.integer = r.whole();
            break;
        case cell::kind::number:
            v.number = r.number();
            break;
        case cell::kind::text:
            r.text(v.text);
            break;
        }
    }
    const auto rules = static_cast<size_t>(r.whole());
    // A rule takes at least 13 bytes: three text lengths of 4 and a presence byte. More rules than
    // bytes is thus impossible, and this loose bound is enough to limit the resize.
    if (rules > bytes.size()) {
        throw std::logic_error("a module's row of too many rules");
    }
    out.broken.resize(rules);
    for (kept_rule &k : out.broken) {
        r.text(k.rule);
        r.text(k.value);
        k.number.reset();
        if (r.byte() != 0) {
            k.number = r.number();
        }
        r.text(k.allowed);
    }
    // Bytes left over mean that writer and reader disagree about the layout, even though every
    // single read succeeded.
    if (!r.done()) {
        throw std::logic_error("a module's row with bytes after it");
    }
}

// Prepares both inserts before the transaction begins, so a statement that fails to prepare leaves
// none open, then inserts the run to learn its id.
recorder::recorder(history_db &db, const run_facts &facts) : db_(db)
{
    connection &c = *db_.connection;
    std::string insert = "INSERT INTO history_module (";
    for (const char *column : MODULE_COLUMNS) {
        insert += std::string(column == MODULE_COLUMNS[0] ? "" : ", ") + column;
    }
    const std::span<const value_column> all = value_columns();
    for (size_t i = 0; i < all.size(); ++i) {
        // A history may lack some of the known columns. columns_ remembers the positions of those
        // it has, in the same order as their names in the statement, and add relies on that order.
        if (db_.has_column(all[i].name)) {
            columns_.push_back(i);
            insert += ", " + sql_name(all[i].name);
        }
    }
    // The parameters are numbered through both groups: with 3 value columns found, the 10 fixed
    // ones take $1 to $10 and the values $11 to $13.
    insert += ") VALUES (" + placeholders(1, std::size(MODULE_COLUMNS) + columns_.size()) + ")";
    module_insert_ = c.prepare(insert);
    rule_insert_ = c.prepare("INSERT INTO history_rule (run_id, ordinal, place, rule, value, "
                             "value_number, allowed) VALUES (" +
                             placeholders(1, 7) + ")");
    cells_.resize(std::size(MODULE_COLUMNS) + columns_.size());

    const std::string host = files::path_text(facts.host);
    const std::string station = files::path_text(facts.station);
    const std::string library = files::path_text(facts.library_path);
    std::string limits_path;
    std::string limits_digest;
    if (facts.limits) {
        limits_path = files::path_text(facts.limits->path);
        limits_digest = digest_text(digest_of(facts.limits->text));
    }
    // Without a limits file the limits columns become null rather than an empty text, which would
    // look like a file that was there but empty.
    const auto text_or_null = [&](const std::string &t) {
        return facts.limits ? cell::of(std::string_view(t)) : cell{};
    };
    // In the order of the column list in the insert below. The end time starts as the start time
    // and the module count as 0; finish sets both.
    const cell run[] = {
        cell::of(facts.started_us),
        cell::of(facts.started_us),
        cell::of(std::string_view(host)),
        cell::of(std::string_view(station)),
        cell::of(std::string_view(facts.command)),
        text_or_null(limits_path),
        facts.limits ? cell::of(std::string_view(facts.limits->text)) : cell{},
        text_or_null(limits_digest),
        cell::of(std::string_view(facts.tool_version)),
        cell::of(std::string_view(library)),
        cell::of(std::string_view(facts.library_build_id)),
        cell::of(int64_t{0}),
    };
    c.begin_write();
    open_ = true;
    try {
        // The id the database assigns is returned by the insert itself, and every module and rule
        // row carries it.
        c.query("INSERT INTO history_run (started_us, ended_us, host, station, command, "
                "limits_path, limits_text, limits_sha256, tool_version, library_path, "
                "library_build_id, modules) VALUES (" +
                    placeholders(1, std::size(run)) + ") RETURNING id",
                run, [&](const row &r) { run_id_ = r.integer(0); });
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the transaction
        // is rolled back here.
        abandon();
        throw;
    }
}

recorder::~recorder()
{
    // Still open means finish did not complete, and the run is undone as a whole. An exception
    // must not leave a destructor, hence the catch.
    if (open_) {
        try {
            abandon();
        } catch (const std::exception &) {
            // a connection that fails here keeps nothing either: the server or the file
            // drops what was never committed
        }
    }
}

// Fills the cells in the order of MODULE_COLUMNS, then of columns_. Adding a fixed column means
// changing that list and this sequence together.
void recorder::add(const module_row &r)
{
    size_t at = 0;
    cells_[at++] = cell::of(run_id_);
    cells_[at++] = cell::of(static_cast<int64_t>(ordinal_));
    cells_[at++] = cell::of(r.checked_us);
    cells_[at++] = cell::of(std::string_view(r.path));
    cells_[at++] = cell::of(std::string_view(r.folder));
    cells_[at++] = cell::of(r.size);
    cells_[at++] = cell::of(std::string_view(r.sha256));
    cells_[at++] = r.published ? cell::of(std::string_view(*r.published)) : cell{};
    cells_[at++] = cell::of(r.error_mask);
    cells_[at++] = cell::of(static_cast<int64_t>(r.passed ? 1 : 0));
    for (const size_t column : columns_) {
        // read_row accepts a row with fewer values than there are columns now; those it lacks are
        // written as null.
        cells_[at++] = column < r.values.size() ? r.values[column].as_cell() : cell{};
    }
    connection &c = *db_.connection;
    c.write(module_insert_, cells_);
    for (size_t place = 0; place < r.broken.size(); ++place) {
        const kept_rule &k = r.broken[place];
        // Run id and ordinal tie a rule to its module, and place keeps the order in which the
        // rules were reported.
        const cell rule[] = {cell::of(run_id_),
                             cell::of(static_cast<int64_t>(ordinal_)),
                             cell::of(static_cast<int64_t>(place)),
                             cell::of(std::string_view(k.rule)),
                             cell::of(std::string_view(k.value)),
                             cell::of(k.number),
                             cell::of(std::string_view(k.allowed))};
        c.write(rule_insert_, rule);
    }
    // Raised only after the rules are written, since they share the module's ordinal. Counting
    // from 0, it is also the number of modules added, which finish stores.
    ++ordinal_;
}

void recorder::add(const lot::entry &e, uintmax_t size, const digest &sha256, int64_t checked_us)
{
    // row_ is kept between calls so that its buffers are reused; fill_row replaces all it holds.
    fill_row(row_, e, size, sha256, checked_us);
    add(row_);
}

void recorder::finish(int64_t ended_us)
{
    connection &c = *db_.connection;
    // Module and rule writes are flushed before the run is marked as ended and committed.
    c.flush();
    const cell end[] = {cell::of(ended_us), cell::of(static_cast<int64_t>(ordinal_)),
                        cell::of(run_id_)};
    c.query("UPDATE history_run SET ended_us = $1, modules = $2 WHERE id = $3", end,
            [](const row &) {});
    c.commit();
    // Cleared only once the commit has returned. If anything above throws, the flag stays set and
    // the destructor rolls back.
    open_ = false;
}

void recorder::abandon()
{
    // Cleared before the rollback, so that one that throws is not tried again by the destructor.
    open_ = false;
    db_.connection->rollback();
}

} // namespace history
