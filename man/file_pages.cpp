// zorbel_file_pages: the manual pages of the files the tool reads, filled from the
// tool's own tables, so that a page lists exactly what the tool takes. A page's
// template holds one line ".\" KEYS", which becomes the table:
//   zorbel_file_pages limits TEMPLATE LIMITS_FILE OUTPUT   every key of a limits file,
//       the rules it sets and what each tests (LIMITS_FILE: one that gives every key)
//   zorbel_file_pages description TEMPLATE OUTPUT          every member of a block in a
//       description, from the field table
//   zorbel_file_pages json TEMPLATE JSON_DOCS OUTPUT       the JSON documents' page of the
//       docs (docs/json.md), which the tool's tests check against real documents
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/errors.h"
#include "dump/description_keys.h"
#include "files/json_file.h"
#include "lot/limits.h"
#include "reference_fields.h"
#include "reference_layout.h"

namespace {

using hostemu::dump_field;
using nlohmann::json;

constexpr std::string_view KEYS_LINE = ".\\\" KEYS";
// A limits file of the samples' size; the reader's own bounds stand behind it.
constexpr size_t LIMITS_FILE_SIZE_LIMIT = 4 * 1024 * 1024;
constexpr int LIMITS_FILE_DEPTH_LIMIT = 32;

// Text as roff running text: a backslash is written \e, and a line never starts with
// a request's dot or quote.
std::string roff(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\\') {
            out += "\\e";
        } else {
            out += c;
        }
    }
    if (!out.empty() && (out.front() == '.' || out.front() == '\'')) {
        out.insert(0, "\\&");
    }
    return out;
}

// A name or a JSON text as the user types it: in bold, its dashes minus signs, its
// first word never hyphenated (\%).
std::string code(std::string_view text)
{
    std::string out = "\\fB\\%";
    for (const char c : roff(text)) {
        if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    return out + "\\fR";
}

std::string range_text(hostemu::field_type t)
{
    switch (t) {
    case hostemu::field_type::u8:
        return "a byte (0..255)";
    case hostemu::field_type::u16:
        return "a word (0..65535)";
    case hostemu::field_type::s16:
        return "a signed word (\\-32768..32767)";
    default:
        break;
    }
    throw std::logic_error("a stored field of no whole-number type");
}

// How a key of the limits file is written.
std::string setting_text(const lot::rule_key &k)
{
    switch (k.kind) {
    case lot::setting_kind::values: {
        const dump_field &f = *lot::key_field(k);
        std::string each = "a list of the values allowed, at least one, each " +
                           range_text(f.decoded_type) + " as " +
                           code(std::string(k.section) + "." + f.name) + " holds it";
        if (f.base != hostemu::field_base::hex) {
            return each;
        }
        return each + ", in decimal or as the reports print it: a text of " + code("0x") +
               " and hex digits of either case (" + code("\"0x22\"") + ")";
    }
    case lot::setting_kind::dates:
        return code("{\"first\": \"YYYY-MM-DD\", \"last\": \"YYYY-MM-DD\"}") +
               ", both ends included, either left out but not both; each a date that exists, "
               "first not after last";
    case lot::setting_kind::percent:
        return "a number of at least 0, in per cent";
    case lot::setting_kind::flag:
        return code("true") + " sets the rule, " + code("false") + " asks for nothing";
    case lot::setting_kind::range:
        return code("{\"min\": N, \"max\": N}") +
               ", both ends included, either left out but not both; min not above max";
    case lot::setting_kind::mesh_ranges: {
        std::string meshes;
        for (const dump_field &f :
             hostemu::fields_of(*hostemu::find_block(std::string_view(k.section)))) {
            if (hostemu::is_mesh(f)) {
                meshes += (meshes.empty() ? "" : ", ") + code(f.name);
            }
        }
        return "an object of ranges " + code("{\"min\": N, \"max\": N}") +
               " (as for a range) under the meshes' names: " + meshes + ", any of them";
    }
    case lot::setting_kind::size: {
        const dump_field &f = *lot::key_field(k);
        return code("{\"width\": N, \"height\": N}") + ", both given, each " +
               range_text(f.decoded_type);
    }
    }
    throw std::logic_error("a key of no kind");
}

std::string field_text(const dump_field &f)
{
    return code(std::string(f.block) + "." + f.name) + " (" + roff(f.meaning) + ")";
}

// What an armed rule tests, in words.
std::string test_text(const lot::armed_rule &r)
{
    const hostemu::mesh_statistic &figure = hostemu::mesh_statistics()[r.figure];
    switch (r.test) {
    case lot::rule_test::one_of:
        return field_text(*r.field) + " is one of the values listed";
    case lot::rule_test::dates:
        return "the module's date, from " + field_text(*r.date_parts[0]) + ", " +
               field_text(*r.date_parts[1]) + " and " + field_text(*r.date_parts[2]) +
               ", exists and lies within the dates (a date that does not exist, month 0 or "
               "13, day 0, 2025\\-02\\-29, breaks it)";
    case lot::rule_test::golden_percent:
        return field_text(*r.field) + " lies within that percentage of " + field_text(*r.other);
    case lot::rule_test::range:
        return field_text(*r.field) + " lies within the range";
    case lot::rule_test::figure_range:
        return "the " + roff(figure.label) + " (" + roff(figure.meaning) + ") of " +
               code(std::string(r.field->block) + "." + r.field->name) + " lies within the range";
    case lot::rule_test::figure_at_most:
        return "the " + roff(figure.label) + " (" + roff(figure.meaning) + ") of " +
               code(std::string(r.field->block) + "." + r.field->name) +
               " is at most that percentage";
    case lot::rule_test::macro_above_infinity:
        return field_text(*r.field) + " lies above " + field_text(*r.other);
    case lot::rule_test::gain_range:
        return "every cell of " + field_text(*r.field) + " and of " + field_text(*r.other) +
               " lies within the range";
    case lot::rule_test::size:
        return field_text(*r.field) + " and " + field_text(*r.other) +
               " are the width and height given";
    case lot::rule_test::required:
        return "the block is valid (present, every enabled checksum matching)";
    }
    throw std::logic_error("a rule of no test");
}

// A JSON value as a person writes it on one line, a space after each colon and comma;
// a value of a limits file, three levels deep at most.
// NOLINTNEXTLINE(misc-no-recursion)
std::string spaced_json(const json &v)
{
    std::string out;
    if (v.is_object()) {
        for (const auto &[key, value] : v.items()) {
            out += (out.empty() ? "{" : ", ") + json(key).dump() + ": " + spaced_json(value);
        }
        return out.empty() ? "{}" : out + "}";
    }
    if (v.is_array()) {
        for (const json &value : v) {
            out += (out.empty() ? "[" : ", ") + spaced_json(value);
        }
        return out.empty() ? "[]" : out + "]";
    }
    return v.dump();
}

// Every key, in the order the rules are checked: how it is written, each rule it sets
// (its name in every output and what it tests), and what the sample file gives it. The
// sample gives every key but some of the yes-or-no ones (a block's "required"), which
// are set with true here.
std::string limits_keys(const json &sample)
{
    std::string out;
    for (const lot::rule_key &k : lot::rule_keys()) {
        const std::string path = std::string(k.section) + "." + k.key;
        const bool in_sample = sample.contains(k.section) && sample[k.section].contains(k.key);
        if (!in_sample && k.kind != lot::setting_kind::flag) {
            throw std::logic_error("the limits file gives no " + path +
                                   ": it must give every key that takes more than true");
        }
        const json given = in_sample ? sample[k.section][k.key] : json(true);
        const lot::limit_set rules = lot::parse_limits(json{{k.section, {{k.key, given}}}});
        out += ".TP\n" + code(path) + "\n" + setting_text(k) + ".\n";
        for (const lot::armed_rule &r : rules.rules) {
            out += ".br\nRule " + code(r.name) + ": " + test_text(r) + ".\n";
        }
        if (in_sample) {
            out += ".br\nIn the sample file: " + code(spaced_json(given)) + ".\n";
        }
    }
    return out;
}

// A stored field's member of a block in a description: its path within the block (a
// dot nests), what it takes and what build writes when it is left out.
std::string member_text(const dump_field &f)
{
    const std::string at = code(f.name);
    const std::string meaning = roff(f.meaning);
    if (f.count > 1 && f.image_type == hostemu::field_type::u8) {
        return ".TP\n" + code(dump::FILL_KEY) + "\n" + range_text(f.image_type) +
               ", every byte of the " + roff(f.name) + "; left out, with no " +
               code(dump::FILE_KEY) + ", " + std::to_string(f.build_default) + ".\n.br\n" + "The " +
               roff(f.name) + ", " + std::to_string(f.count) + " bytes: " + meaning + ".\n.TP\n" +
               code(dump::FILE_KEY) + "\n" + "the name of a file of exactly " +
               std::to_string(f.count) + " bytes beside the description, taken as the " +
               roff(f.name) + ".\n";
    }
    std::string takes;
    if (hostemu::is_mesh(f)) {
        takes = std::to_string(hostemu::MESH_COUNT) + " values (or " +
                std::to_string(hostemu::MESH_ROWS) + " rows of " +
                std::to_string(hostemu::MESH_COLS) + "), each " + range_text(f.image_type) +
                ", or a generator: " + code("{\"constant\": V}") + ", " +
                code("{\"gradient\": [left, right]}") + " across the columns, " +
                code("{\"radial\": [centre, corner]}") +
                " growing with the square of the distance from the middle cell; it must be "
                "given";
    } else if (f.count > 1) {
        takes = "a list of " + std::to_string(f.count) + " values, each " +
                range_text(f.image_type) + "; left out, each " + std::to_string(f.build_default);
    } else if (f.role == hostemu::field_role::checksum) {
        takes = range_text(f.image_type) + ", or " + code("\"wrong\"") +
                " for the computed sum plus 1; left out, the computed sum";
    } else if (f.divisor != 1.0f) {
        char divisor[32];
        std::snprintf(divisor, sizeof divisor, "%g", static_cast<double>(f.divisor));
        takes = "a ratio, stored as the ratio x " + std::string(divisor) +
                " rounded to a word, or " + code("{\"raw\": N}") +
                " for the stored word itself, 0..65535; it must be given";
    } else {
        takes = range_text(f.image_type) + " as stored" +
                (f.build_default == hostemu::NO_DEFAULT
                     ? std::string("; it must be given")
                     : "; left out, " + std::to_string(f.build_default));
    }
    return ".TP\n" + at + "\n" + takes + ".\n.br\n" + meaning + ".\n";
}

std::string description_keys()
{
    std::string out;
    for (const hostemu::block_layout &b : hostemu::blocks()) {
        out += ".SS " + roff(b.key) + "\n" + "The " + roff(b.title) + " block, bytes " +
               std::to_string(b.first) + ".." + std::to_string(b.last) +
               " of the image. Its members:\n";
        for (const dump_field &f : hostemu::fields_of(b)) {
            if (hostemu::is_stored(f)) {
                out += member_text(f);
            }
        }
    }
    return out;
}

// A line of the docs as roff: `code` in bold (its dashes minus signs), *a unit* in
// italics, the rest as running text.
std::string inline_text(std::string_view line)
{
    std::string out;
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        const size_t close = line.find(c, i + 1);
        if ((c == '`' || c == '*') && close != std::string_view::npos) {
            const std::string_view inside = line.substr(i + 1, close - i - 1);
            out += c == '`' ? code(inside) : "\\fI" + roff(inside) + "\\fR";
            i = close + 1;
        } else {
            out += c == '\\' ? std::string("\\e") : std::string(1, c);
            ++i;
        }
    }
    if (!out.empty() && (out.front() == '.' || out.front() == '\'')) {
        out.insert(0, "\\&");
    }
    return out;
}

// The cells of a table row, "| a | b |", split at the bars outside code.
std::vector<std::string> table_cells(std::string_view row)
{
    std::vector<std::string> cells;
    std::string cell;
    bool in_code = false;
    for (const char c : row.substr(1)) {
        if (c == '`') {
            in_code = !in_code;
        }
        if (c == '|' && !in_code) {
            const size_t first = cell.find_first_not_of(' ');
            const size_t last = cell.find_last_not_of(' ');
            cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
            cell.clear();
        } else {
            cell += c;
        }
    }
    return cells;
}

std::string upper(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        out += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return out;
}

// The docs' page of the JSON documents as the body of a manual page: its first
// paragraphs the description, each "## " heading a section, each "### " heading a
// subsection, each table row a tagged paragraph (its first column the tag, the others
// after it), an HTML comment left out.
std::string json_body(const std::string &docs)
{
    std::istringstream in(docs);
    std::string out;
    std::string line;
    std::vector<std::string> headers;
    bool header_next = false;
    bool paragraph_next = false;
    while (std::getline(in, line)) {
        if (line.starts_with("# ") || line.starts_with("<!--")) {
            continue;
        }
        if (line.empty()) {
            paragraph_next = true;
            header_next = true;
            continue;
        }
        if (line.starts_with("## ")) {
            out += ".SH \"" + inline_text(upper(line.substr(3))) + "\"\n";
        } else if (line.starts_with("### ")) {
            out += ".SS " + inline_text(line.substr(4)) + "\n";
        } else if (line.starts_with("|")) {
            std::vector<std::string> cells = table_cells(line);
            if (header_next) {
                headers = cells;
                header_next = false;
            } else if (!cells.empty() && !cells[0].starts_with("---")) {
                out += ".TP\n" + inline_text(cells[0]) + "\n";
                std::string rest;
                for (size_t i = 1; i + 1 < cells.size(); ++i) {
                    const std::string head = i < headers.size() ? headers[i] : "";
                    // A member's unit alone; the field table's columns with their heads.
                    const std::string cell = inline_text(cells[i]);
                    rest += (rest.empty() ? "" : "; ") +
                            (head == "unit" ? cell : roff(head) + " " + cell);
                }
                out += (rest.empty() ? "" : "(" + rest + ") ") + inline_text(cells.back()) + "\n";
            }
            paragraph_next = false;
            continue;
        } else {
            if (paragraph_next) {
                out += ".PP\n";
            }
            out += inline_text(line) + "\n";
        }
        paragraph_next = false;
        header_next = false;
    }
    return out;
}

std::string read_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error(path + ": cannot read");
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The template with its KEYS line made the table.
void write_page(const std::string &template_path, const std::string &table,
                const std::string &output)
{
    const std::string page = read_text(template_path);
    const size_t at = page.find(std::string(KEYS_LINE) + "\n");
    if (at == std::string::npos) {
        throw std::runtime_error(template_path + ": no line " + std::string(KEYS_LINE));
    }
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << page.substr(0, at) << table << page.substr(at + KEYS_LINE.size() + 1);
    out.close();
    if (!out) {
        throw std::runtime_error(output + ": cannot write");
    }
}

} // namespace

int main(int argc, char **argv)
{
    try {
        const std::string kind = argc > 1 ? argv[1] : "";
        if (kind == "limits" && argc == 5) {
            const json sample = files::read_json_file(
                argv[3], {LIMITS_FILE_SIZE_LIMIT, LIMITS_FILE_DEPTH_LIMIT, "limits file"});
            write_page(argv[2], limits_keys(sample), argv[4]);
        } else if (kind == "description" && argc == 4) {
            write_page(argv[2], description_keys(), argv[3]);
        } else if (kind == "json" && argc == 5) {
            write_page(argv[2], json_body(read_text(argv[3])), argv[4]);
        } else {
            std::cerr << "usage: zorbel_file_pages limits TEMPLATE LIMITS_FILE OUTPUT\n"
                         "       zorbel_file_pages description TEMPLATE OUTPUT\n"
                         "       zorbel_file_pages json TEMPLATE JSON_DOCS OUTPUT\n";
            return 2;
        }
    } catch (const std::exception &e) {
        std::cerr << "zorbel_file_pages: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
