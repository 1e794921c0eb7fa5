// The CSV columns from the field table, and the rows.
#include "lot/csv.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "fields/decimal_text.h"
#include "fields/values.h"
#include "files/path_text.h"

namespace lot {
namespace {

using hostemu::dump_field;

constexpr const char *TAIL_COLUMNS[] = {"error_mask", "published", "limits", "broken_rules"};

// Every verdict, each at the place of its value.
constexpr hostemu::block_verdict VERDICTS[] = {
    hostemu::block_verdict::not_in_image,
    hostemu::block_verdict::empty,
    hostemu::block_verdict::corrupt,
    hostemu::block_verdict::valid,
};
static_assert(static_cast<size_t>(hostemu::block_verdict::valid) + 1 == std::size(VERDICTS));

// A verdict's name with its length, taken once rather than measured in every row.
std::string_view verdict_text(hostemu::block_verdict verdict)
{
    static const auto texts = [] {
        std::array<std::string_view, std::size(VERDICTS)> out{};
        for (const hostemu::block_verdict v : VERDICTS) {
            out[static_cast<size_t>(v)] = hostemu::verdict_name(v);
        }
        return out;
    }();
    return texts[static_cast<size_t>(verdict)];
}

bool in_csv(const dump_field &f)
{
    return (f.shown & hostemu::SHOWN_CSV) != 0;
}

// Columns of the decoded values: "<block>.<field>", a mesh's "<block>.<field>.<figure>".
size_t value_columns(std::string *header)
{
    size_t n = 0;
    for (const dump_field &f : hostemu::dump_fields()) {
        if (!in_csv(f)) {
            continue;
        }
        const std::string name = std::string(f.block) + "." + f.name;
        if (!hostemu::is_mesh(f)) {
            n += 1;
            if (header != nullptr) {
                *header += "," + name;
            }
            continue;
        }
        for (const hostemu::mesh_statistic &s : hostemu::mesh_statistics()) {
            n += 1;
            if (header != nullptr) {
                *header += "," + name + "." + s.name;
            }
        }
    }
    return n;
}

// A block's value columns, made once from the field table in its order: a field one
// column, a mesh its figures (mesh_at: its place among the judged dump's figures).
struct csv_column {
    const dump_field *field;
    bool mesh;
    size_t mesh_at;
};
struct block_columns {
    std::vector<csv_column> columns;
    size_t count = 0; // the commas of a block that is not valid
};
using columns_by_block = std::array<block_columns, hostemu::BLOCK_COUNT>;

const columns_by_block &block_columns_of_row()
{
    static const columns_by_block by_block = [] {
        columns_by_block out;
        for (size_t i = 0; i < hostemu::BLOCK_COUNT; ++i) {
            for (const dump_field &f : hostemu::fields_of(hostemu::BLOCKS[i])) {
                if (!in_csv(f)) {
                    continue;
                }
                const bool mesh = hostemu::is_mesh(f);
                out[i].columns.push_back({&f, mesh, mesh ? hostemu::mesh_index(f) : 0});
                out[i].count += mesh ? hostemu::mesh_statistics().size() : 1;
            }
        }
        return out;
    }();
    return by_block;
}

// A comma, quote or line break; a plain test of each character, where find_first_of
// would search the four for each.
bool needs_quotes(char c)
{
    return c == ',' || c == '"' || c == '\r' || c == '\n';
}

constexpr unsigned ASCII_LIMIT = 0x80;

// A spreadsheet takes a cell that begins with one of these for a formula (=HYPERLINK(...)),
// and a text cell that does gets a leading apostrophe, which shows the text as it is.
constexpr std::string_view FORMULA_LEADS = "=+-@\t\r";
constexpr char FORMULA_GUARD = '\'';

bool looks_like_formula(std::string_view text)
{
    return !text.empty() && FORMULA_LEADS.find(text.front()) != std::string_view::npos;
}

void append_quotes_doubled(std::string &out, std::string_view text)
{
    for (const char c : text) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
}

// A row's text made in a buffer of its own and appended to the row a buffer at a time:
// each value is written straight into it, with room for any number (NUMBER_TEXT_MAX)
// made before it, instead of an append, with its checks and its copy, for each piece.
class row_writer {
  public:
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): buffer_ is left as it is
    explicit row_writer(std::string &row) : row_(row) {}
    row_writer(const row_writer &) = delete;
    row_writer &operator=(const row_writer &) = delete;
    ~row_writer() = default;
    // What is still in the buffer appended to the row: the last call.
    void finish() { flush(); }

    // Where the next piece goes, with room for NUMBER_TEXT_MAX characters.
    char *at()
    {
        if (size_ + fields::NUMBER_TEXT_MAX > buffer_.size()) {
            flush();
        }
        return buffer_.data() + size_;
    }
    // The piece written at at() ends at end.
    void wrote(const char *end) { size_ = static_cast<size_t>(end - buffer_.data()); }
    void put(char c)
    {
        char *const to = at();
        *to = c;
        wrote(to + 1);
    }
    void put(std::string_view text)
    {
        if (text.size() > fields::NUMBER_TEXT_MAX) {
            flush();
            row_ += text;
            return;
        }
        wrote(std::copy(text.begin(), text.end(), at()));
    }
    // A text field guarded against a formula, quoted if it needs it, quotes doubled.
    void put_field(std::string_view text)
    {
        const bool quoted = std::any_of(text.begin(), text.end(), needs_quotes);
        if (quoted) {
            put('"');
        }
        if (looks_like_formula(text)) {
            put(FORMULA_GUARD);
        }
        if (quoted) {
            put_quotes_doubled(text);
            put('"');
        } else {
            put(text);
        }
    }
    void put_quotes_doubled(std::string_view text)
    {
        for (const char c : text) {
            put(c);
            if (c == '"') {
                put('"');
            }
        }
    }

  private:
    void flush()
    {
        row_.append(buffer_.data(), size_);
        size_ = 0;
    }

    static constexpr size_t BUFFER_SIZE = 2048; // a row of a sound module, about 600 bytes, at once
    std::string &row_;
    // Left as it is: only the bytes before size_ are read, each written first, and
    // clearing the whole buffer for every row costs more than writing the row's text.
    std::array<char, BUFFER_SIZE> buffer_;
    size_t size_ = 0;
};

// A decoded value: a number or an id needs no quoting; a text may.
void add_value(row_writer &w, const dump_field &f, const hostemu::dump_sources &src)
{
    const hostemu::field_value v = hostemu::decoded_element(f, src);
    w.put(',');
    if (v.type == hostemu::field_type::text) {
        w.put_field(v.text.data());
        return;
    }
    w.wrote(fields::put_value(w.at(), v, f.base));
}

void add_block_values(row_writer &w, const run::judged_dump &d, const run::block_judgement &b,
                      const block_columns &block)
{
    if (!b.valid()) {
        for (size_t i = 0; i < block.count; ++i) {
            w.put(',');
        }
        return;
    }
    const hostemu::dump_sources src = d.sources();
    const std::span<const hostemu::mesh_statistic> statistics = hostemu::mesh_statistics();
    for (const csv_column &c : block.columns) {
        if (!c.mesh) {
            add_value(w, *c.field, src);
            continue;
        }
        const hostemu::mesh_figures &figures = d.figures[c.mesh_at];
        for (size_t i = 0; i < statistics.size(); ++i) {
            w.put(',');
            w.wrote(fields::put_number(w.at(), figures[i], statistics[i].base));
        }
    }
}

void add_outcome(row_writer &w, const run::judged_dump &d, const limits_outcome *limits)
{
    for (const run::block_judgement &b : d.blocks) {
        w.put(',');
        w.put(verdict_text(b.verdict));
    }
    w.put(',');
    if (d.error_mask) {
        w.wrote(fields::put_hex(w.at(), *d.error_mask));
    }
    w.put(',');
    w.put_field(d.published ? *d.published : std::string_view());
    if (limits == nullptr) {
        w.put(",,");
        return;
    }
    w.put(limits->passed() ? ",pass," : ",fail,");
    // The broken rules' texts joined by "; ", quoted as one field if any needs it.
    const std::vector<broken_rule> &broken = limits->broken;
    const bool quoted = std::any_of(broken.begin(), broken.end(), [](const broken_rule &b) {
        return std::any_of(b.text.begin(), b.text.end(), needs_quotes);
    });
    if (quoted) {
        w.put('"');
    }
    if (!broken.empty() && looks_like_formula(broken.front().text)) {
        w.put(FORMULA_GUARD);
    }
    for (size_t i = 0; i < broken.size(); ++i) {
        if (i > 0) {
            w.put("; ");
        }
        if (quoted) {
            w.put_quotes_doubled(broken[i].text);
        } else {
            w.put(broken[i].text);
        }
    }
    if (quoted) {
        w.put('"');
    }
}

} // namespace

void append_csv_field(std::string &out, std::string_view text)
{
    const bool quoted = std::any_of(text.begin(), text.end(), needs_quotes);
    if (quoted) {
        out += '"';
    }
    if (looks_like_formula(text)) {
        out += FORMULA_GUARD;
    }
    if (quoted) {
        append_quotes_doubled(out, text);
        out += '"';
    } else {
        out += text;
    }
}

namespace {

// The name as the JSON gives it: bytes that are not UTF-8 as \xHH, a backslash as \\.
// An ASCII name without a backslash is its own text, and mostly without a character to
// quote or guard: appended as it is, without the two copies that path_text takes.
void add_path(std::string &row, std::string_view path)
{
    const bool plain =
        !looks_like_formula(path) && std::all_of(path.begin(), path.end(), [](char c) {
            return static_cast<unsigned char>(c) < ASCII_LIMIT && !needs_quotes(c) && c != '\\';
        });
    if (plain) {
        row += path;
        return;
    }
    append_csv_field(row, files::path_text(std::string(path)));
}

} // namespace

std::string csv_field(std::string_view text)
{
    std::string out;
    append_csv_field(out, text);
    return out;
}

std::string csv_header()
{
    std::string h = "path,size";
    (void)value_columns(&h);
    for (const hostemu::block_layout &b : hostemu::blocks()) {
        h += std::string(",") + b.key;
    }
    for (const char *c : TAIL_COLUMNS) {
        h += std::string(",") + c;
    }
    return h + ",input_error\r\n";
}

void append_csv_row(std::string &row, const entry &e)
{
    add_path(row, e.path);
    if (e.judged == nullptr) {
        // size, the values and the verdict fields empty, then the reason
        static const size_t empty =
            1 + value_columns(nullptr) + hostemu::BLOCK_COUNT + std::size(TAIL_COLUMNS);
        row.append(empty, ',');
        row += ',';
        append_csv_field(row, e.input_error);
        row += "\r\n";
        return;
    }
    const run::judged_dump &d = *e.judged;
    row_writer w(row);
    w.put(',');
    w.wrote(fields::put_integer(w.at(), static_cast<int64_t>(d.dump->bytes.size())));
    const columns_by_block &columns = block_columns_of_row();
    for (size_t i = 0; i < hostemu::BLOCK_COUNT; ++i) {
        add_block_values(w, d, d.blocks[i], columns[i]);
    }
    add_outcome(w, d, e.limits);
    w.put(",\r\n");
    w.finish();
}

std::string csv_row(const entry &e)
{
    std::string row;
    append_csv_row(row, e);
    return row;
}

std::vector<std::string> csv_value_columns()
{
    std::string header;
    (void)value_columns(&header);
    std::vector<std::string> columns;
    for (size_t at = 0; at < header.size();) {
        const size_t next = header.find(',', at + 1);
        columns.push_back(header.substr(at + 1, next == std::string::npos ? next : next - at - 1));
        at = next;
    }
    return columns;
}

void csv_values(const run::judged_dump &d, std::vector<csv_value> &out)
{
    out.clear();
    const hostemu::dump_sources src = d.sources();
    const columns_by_block &columns = block_columns_of_row();
    for (size_t i = 0; i < hostemu::BLOCK_COUNT; ++i) {
        if (!d.blocks[i].valid()) {
            out.resize(out.size() + columns[i].count);
            continue;
        }
        for (const csv_column &c : columns[i].columns) {
            if (!c.mesh) {
                out.push_back({true, false, hostemu::decoded_element(*c.field, src), 0});
                continue;
            }
            for (const double figure : d.figures[c.mesh_at]) {
                out.push_back({true, true, {}, figure});
            }
        }
    }
}

} // namespace lot
