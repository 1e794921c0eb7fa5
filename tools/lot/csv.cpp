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

// A comma, quote or line break; a plain test of each character, where find_first_of
// would search the four for each.
bool needs_quotes(char c)
{
    return c == ',' || c == '"' || c == '\r' || c == '\n';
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
    // A field quoted if it needs it, quotes doubled.
    void put_field(std::string_view text)
    {
        if (std::none_of(text.begin(), text.end(), needs_quotes)) {
            put(text);
            return;
        }
        put('"');
        put_quotes_doubled(text);
        put('"');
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

    static constexpr size_t BUFFER_SIZE = 2048; // a row of a sound module, about 700 bytes, at once
    std::string &row_;
    std::array<char, BUFFER_SIZE> buffer_{};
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

void add_block_values(row_writer &w, const run::judged_dump &d, const run::block_judgement &b)
{
    const hostemu::dump_sources src = d.sources();
    const std::span<const hostemu::mesh_statistic> statistics = hostemu::mesh_statistics();
    for (const dump_field &f : hostemu::fields_of(*b.layout)) {
        if (!in_csv(f)) {
            continue;
        }
        if (!hostemu::is_mesh(f)) {
            if (b.valid()) {
                add_value(w, f, src);
            } else {
                w.put(',');
            }
            continue;
        }
        if (!b.valid()) {
            for (size_t i = 0; i < statistics.size(); ++i) {
                w.put(',');
            }
            continue;
        }
        const hostemu::mesh_figures &figures = d.figures_of(f);
        for (size_t i = 0; i < statistics.size(); ++i) {
            w.put(',');
            w.wrote(fields::put_number(w.at(), figures[i], statistics[i].base));
        }
    }
}

void add_outcome(row_writer &w, const run::judged_dump &d)
{
    for (const run::block_judgement &b : d.blocks) {
        w.put(',');
        w.put(hostemu::verdict_name(b.verdict));
    }
    w.put(',');
    if (d.error_mask) {
        w.wrote(fields::put_hex(w.at(), *d.error_mask));
    }
    w.put(',');
    w.put_field(d.published ? *d.published : std::string_view());
    if (!d.limits) {
        w.put(",,");
        return;
    }
    w.put(d.limits->passed() ? ",pass," : ",fail,");
    // The broken rules' texts joined by "; ", quoted as one field if any needs it.
    const std::vector<run::broken_rule> &broken = d.limits->broken;
    const bool quoted = std::any_of(broken.begin(), broken.end(), [](const run::broken_rule &b) {
        return std::any_of(b.text.begin(), b.text.end(), needs_quotes);
    });
    if (quoted) {
        w.put('"');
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
    if (std::none_of(text.begin(), text.end(), needs_quotes)) {
        out += text;
        return;
    }
    out += '"';
    append_quotes_doubled(out, text);
    out += '"';
}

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
    // The name as the JSON gives it: bytes that are not UTF-8 as \xHH.
    append_csv_field(row, files::path_text(std::string(e.path)));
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
    for (const run::block_judgement &b : d.blocks) {
        add_block_values(w, d, b);
    }
    add_outcome(w, d);
    w.put(",\r\n");
    w.finish();
}

std::string csv_row(const entry &e)
{
    std::string row;
    append_csv_row(row, e);
    return row;
}

} // namespace lot
