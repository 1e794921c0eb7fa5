// The CSV columns from the field table, and the rows.
#include "lot/csv.h"

#include <algorithm>
#include <span>
#include <vector>

#include "fields/decimal_text.h"
#include "fields/values.h"

namespace lot {
namespace {

using hostemu::dump_field;

constexpr const char *TAIL_COLUMNS[] = {"error_mask", "published", "limits", "broken_rules"};

hostemu::field_value whole_number(size_t n)
{
    hostemu::field_value v;
    v.type = hostemu::field_type::integer;
    v.integer = static_cast<int64_t>(n);
    return v;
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

void add_field(std::string &row, std::string_view text)
{
    row += ',';
    append_csv_field(row, text);
}

// A decoded value: a number or an id needs no quoting; a text may.
void add_value(std::string &row, const dump_field &f, const hostemu::dump_sources &src)
{
    const hostemu::field_value v = hostemu::decoded_element(f, src);
    if (v.type == hostemu::field_type::text) {
        add_field(row, v.text.data());
        return;
    }
    row += ',';
    fields::append_value(row, v, f.base);
}

void add_block_values(std::string &row, const run::judged_dump &d, const run::block_judgement &b)
{
    const hostemu::dump_sources src = d.sources();
    const std::span<const hostemu::mesh_statistic> statistics = hostemu::mesh_statistics();
    for (const dump_field &f : hostemu::fields_of(*b.layout)) {
        if (!in_csv(f)) {
            continue;
        }
        if (!hostemu::is_mesh(f)) {
            if (b.valid()) {
                add_value(row, f, src);
            } else {
                row += ',';
            }
            continue;
        }
        if (!b.valid()) {
            row.append(statistics.size(), ',');
            continue;
        }
        const hostemu::mesh_figures &figures = d.figures_of(f);
        for (size_t i = 0; i < statistics.size(); ++i) {
            row += ',';
            fields::append_number(row, figures[i], statistics[i].base);
        }
    }
}

void add_outcome(std::string &row, const run::judged_dump &d)
{
    for (const run::block_judgement &b : d.blocks) {
        row += ',';
        row += hostemu::verdict_name(b.verdict);
    }
    row += ',';
    if (d.error_mask) {
        fields::append_hex(row, *d.error_mask);
    }
    add_field(row, d.published ? *d.published : std::string_view());
    if (!d.limits) {
        row += ",,";
        return;
    }
    row += d.limits->passed() ? ",pass," : ",fail,";
    // The broken rules' texts joined by "; ", quoted as one field if any needs it.
    const std::vector<run::broken_rule> &broken = d.limits->broken;
    const bool quoted = std::any_of(broken.begin(), broken.end(), [](const run::broken_rule &b) {
        return std::any_of(b.text.begin(), b.text.end(), needs_quotes);
    });
    if (quoted) {
        row += '"';
    }
    for (size_t i = 0; i < broken.size(); ++i) {
        if (i > 0) {
            row += "; ";
        }
        if (quoted) {
            append_quotes_doubled(row, broken[i].text);
        } else {
            row += broken[i].text;
        }
    }
    if (quoted) {
        row += '"';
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
    append_csv_field(row, e.path);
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
    row += ',';
    fields::append_value(row, whole_number(d.dump->bytes.size()), hostemu::field_base::decimal);
    for (const run::block_judgement &b : d.blocks) {
        add_block_values(row, d, b);
    }
    add_outcome(row, d);
    row += ",\r\n";
}

std::string csv_row(const entry &e)
{
    std::string row;
    append_csv_row(row, e);
    return row;
}

} // namespace lot
