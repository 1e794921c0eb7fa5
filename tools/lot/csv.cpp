// The CSV columns from the field table, and the rows.
#include "lot/csv.h"

#include <cstdio>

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

void add_field(std::string &row, std::string_view text)
{
    row += ',';
    row += csv_field(text);
}

// A number needs no quoting.
void add_number(std::string &row, const std::string &text)
{
    row += ',';
    row += text;
}

void add_block_values(std::string &row, const run::judged_dump &d, const run::block_judgement &b)
{
    const hostemu::dump_sources src = d.sources();
    for (const dump_field &f : hostemu::fields_of(*b.layout)) {
        if (!in_csv(f)) {
            continue;
        }
        if (!hostemu::is_mesh(f) && b.valid()) {
            add_field(row, fields::decoded_text(f, src));
            continue;
        }
        if (!hostemu::is_mesh(f)) {
            row += ',';
            continue;
        }
        if (!b.valid()) {
            row.append(hostemu::mesh_statistics().size(), ',');
            continue;
        }
        const hostemu::mesh_cells cells = hostemu::decoded_mesh(f, src);
        for (const hostemu::mesh_statistic &s : hostemu::mesh_statistics()) {
            add_number(row, fields::number_text(s.compute(cells), s.base));
        }
    }
}

void add_outcome(std::string &row, const run::judged_dump &d)
{
    for (const run::block_judgement &b : d.blocks) {
        add_field(row, hostemu::verdict_name(b.verdict));
    }
    char mask[16] = "";
    if (d.error_mask) {
        std::snprintf(mask, sizeof mask, "0x%02x", *d.error_mask);
    }
    add_field(row, mask);
    add_field(row, d.published ? *d.published : std::string());
    if (!d.limits) {
        row += ",,";
        return;
    }
    std::string broken;
    for (const run::broken_rule &b : d.limits->broken) {
        broken += (broken.empty() ? "" : "; ") + b.text;
    }
    add_field(row, d.limits->passed() ? "pass" : "fail");
    add_field(row, broken);
}

} // namespace

std::string csv_field(std::string_view text)
{
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        return std::string(text);
    }
    std::string out = "\"";
    for (char c : text) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    out += '"';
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

std::string csv_row(const entry &e)
{
    // The name as the JSON gives it: bytes that are not UTF-8 as \xHH.
    std::string row = csv_field(files::path_text(std::string(e.path)));
    if (e.judged == nullptr) {
        // size, the values and the verdict fields empty, then the reason
        static const size_t empty =
            1 + value_columns(nullptr) + hostemu::BLOCK_COUNT + std::size(TAIL_COLUMNS);
        row.append(empty, ',');
        row += ',';
        row += csv_field(e.input_error);
        row += "\r\n";
        return row;
    }
    const run::judged_dump &d = *e.judged;
    add_field(row, std::to_string(d.dump->bytes.size()));
    for (const run::block_judgement &b : d.blocks) {
        add_block_values(row, d, b);
    }
    add_outcome(row, d);
    return row + ",\r\n";
}

} // namespace lot
