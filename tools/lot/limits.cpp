// The rules, in the order they are checked, each with the fields it reads; a module
// checked against the armed rules.
#include "lot/limits.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "fields/values.h"
#include "lot/calendar.h"

namespace lot {
namespace {

using hostemu::dump_field;
using nlohmann::json;

// A rule as the table gives it: its key, what it tests, the fields it reads (by name in
// the key's block) or the mesh figure it limits.
struct rule_row {
    // Not unique in the table: white_balance golden_percent has two rows, so that one key arms two
    // rules.
    rule_key key;
    rule_test test;
    const char *field; // nullptr: none, or every mesh of the block (figure tests)
    const char *other;
    const char *figure; // figure tests: a name of hostemu::mesh_statistics()
};

// Row order is the order rule_keys() lists the keys and arm() adds the rules of one key. Fields
// and figures are given by name and looked up when a rule is armed, so a misspelt name compiles
// and throws std::logic_error at that point.
const rule_row ROWS[] = {
    {{"module_info", "module_ids", setting_kind::values},
     rule_test::one_of,
     "module_id",
     nullptr,
     nullptr},
    {{"module_info", "lens_ids", setting_kind::values},
     rule_test::one_of,
     "lens_id",
     nullptr,
     nullptr},
    {{"module_info", "vcm_ids", setting_kind::values},
     rule_test::one_of,
     "vcm_id",
     nullptr,
     nullptr},
    {{"module_info", "ois_vendor_ids", setting_kind::values},
     rule_test::one_of,
     "ois_vendor_id",
     nullptr,
     nullptr},
    {{"module_info", "date", setting_kind::dates}, rule_test::dates, "date", nullptr, nullptr},
    {{"white_balance", "golden_percent", setting_kind::percent},
     rule_test::golden_percent,
     "r_gr",
     "golden_r_gr",
     nullptr},
    {{"white_balance", "golden_percent", setting_kind::percent},
     rule_test::golden_percent,
     "b_gb",
     "golden_b_gr",
     nullptr},
    {{"white_balance", "golden_gb_gr_percent", setting_kind::percent},
     rule_test::golden_percent,
     "gb_gr",
     "golden_gb_gr",
     nullptr},
    {{"white_balance", "r_gr", setting_kind::range}, rule_test::range, "r_gr", nullptr, nullptr},
    {{"white_balance", "b_gb", setting_kind::range}, rule_test::range, "b_gb", nullptr, nullptr},
    {{"white_balance", "gr_over_gb", setting_kind::range},
     rule_test::range,
     "gr_over_gb",
     nullptr,
     nullptr},
    {{"auto_focus", "macro_above_infinity", setting_kind::flag},
     rule_test::macro_above_infinity,
     "macro",
     "infinity",
     nullptr},
    {{"auto_focus", "stroke", setting_kind::range}, rule_test::range, "stroke", nullptr, nullptr},
    {{"lens_shading", "corner_to_centre", setting_kind::mesh_ranges},
     rule_test::figure_range,
     nullptr,
     nullptr,
     "corner_to_centre"},
    {{"lens_shading", "left_right_percent", setting_kind::percent},
     rule_test::figure_at_most,
     nullptr,
     nullptr,
     "left_right"},
    {{"lens_shading", "top_bottom_percent", setting_kind::percent},
     rule_test::figure_at_most,
     nullptr,
     nullptr,
     "top_bottom"},
    {{"pdaf", "versions", setting_kind::values}, rule_test::one_of, "version", nullptr, nullptr},
    {{"pdaf", "map_size", setting_kind::size}, rule_test::size, "map_width", "map_height", nullptr},
    {{"pdaf", "pdccc_q_formats", setting_kind::values},
     rule_test::one_of,
     "pdccc.q_format",
     nullptr,
     nullptr},
    {{"pdaf", "pdccc_size", setting_kind::size},
     rule_test::size,
     "pdccc.width",
     "pdccc.height",
     nullptr},
    {{"pdaf", "gain", setting_kind::range}, rule_test::gain_range, "left", "right", nullptr},
};

// The table's rows, then a "required" rule for every block, in block order.
const std::vector<rule_row> &rows()
{
    // Built on the first call and unchanged afterwards, so references to its rows stay good for
    // the life of the process.
    static const std::vector<rule_row> all = [] {
        std::vector<rule_row> out(std::begin(ROWS), std::end(ROWS));
        for (const hostemu::block_layout &b : hostemu::blocks()) {
            out.push_back({{b.key, "required", setting_kind::flag},
                           rule_test::required,
                           nullptr,
                           nullptr,
                           nullptr});
        }
        return out;
    }();
    return all;
}

// Looks up a field the table names. A miss is a mistake in the table and not in the user's limits
// file, hence std::logic_error and not an input error.
const dump_field &field(const char *block, const char *name)
{
    const dump_field *f = hostemu::find_field(block, name);
    if (f == nullptr) {
        throw std::logic_error(std::string("a rule on no field: ") + block + "." + name);
    }
    return *f;
}

// The index found here is the second subscript of judged_dump::figures in check_figure(), so the
// figures there must follow the order of mesh_statistics().
size_t figure_index(std::string_view name)
{
    const std::span<const hostemu::mesh_statistic> all = hostemu::mesh_statistics();
    for (size_t i = 0; i < all.size(); ++i) {
        if (name == all[i].name) {
            return i;
        }
    }
    throw std::logic_error("a rule on no mesh figure: " + std::string(name));
}

std::string rule_name(const dump_field &f)
{
    return std::string(f.block) + "." + f.name;
}

// Six significant digits without trailing zeros: 5.0 gives "5" and 0.1234567 gives "0.123457".
// Used for limits and measured values alike, so a value just past its limit can read the same as
// the limit.
std::string shown(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

// Needs at least one end: when min is absent, max is read without a test. 300 and 600 give
// "300..600", 300 alone "at least 300", 600 alone "at most 600".
std::string range_text(const range &r)
{
    if (r.min && r.max) {
        return shown(*r.min) + ".." + shown(*r.max);
    }
    return r.min ? "at least " + shown(*r.min) : "at most " + shown(*r.max);
}

json range_json(const range &r)
{
    json out = json::object();
    if (r.min) {
        out["min"] = *r.min;
    }
    if (r.max) {
        out["max"] = *r.max;
    }
    return out;
}

// A missing end lets any value pass on its side. A NaN fails each comparison made, so it lies
// outside as soon as one end is given.
bool within(const range &r, double v)
{
    return (!r.min || v >= *r.min) && (!r.max || v <= *r.max);
}

// 20240315 splits into 20240315 / 10000 = 2024, 202403 % 100 = 3 and 20240315 % 100 = 15, giving
// "2024-03-15".
std::string date_text(long yyyymmdd)
{
    char text[64];
    std::snprintf(text, sizeof text, "%04ld-%02ld-%02ld", yyyymmdd / 10000, yyyymmdd / 100 % 100,
                  yyyymmdd % 100);
    return text;
}

std::string size_text(long width, long height)
{
    return std::to_string(width) + "x" + std::to_string(height);
}

// The limit of a rule in JSON and in words, from its setting.
void describe_limit(armed_rule &r, const setting &s)
{
    // Reads r.test, r.field and r.limits as well as the setting, so armed() calls this after those
    // are filled in.
    switch (r.test) {
    case rule_test::one_of: {
        // nlohmann::json turns a braced list of pairs that start with a string into an object,
        // here {"one_of": [...]}. The words below use the field's own number base, so that the
        // allowed values read like the value found.
        r.limit = {{"one_of", s.values}};
        r.allowed = "one of";
        for (long v : s.values) {
            hostemu::field_value value;
            value.type = hostemu::field_type::integer;
            value.integer = v;
            r.allowed += ' ' + fields::value_text(value, r.field->base);
        }
        break;
    }
    case rule_test::dates:
        r.limit = json::object();
        if (s.first) {
            r.limit["first"] = date_text(*s.first);
        }
        if (s.last) {
            r.limit["last"] = date_text(*s.last);
        }
        // The last branch reads s.last without a test, so a dates setting must give at least one
        // end.
        r.allowed = s.first && s.last ? date_text(*s.first) + ".." + date_text(*s.last)
                    : s.first         ? "from " + date_text(*s.first)
                                      : "until " + date_text(*s.last);
        break;
    case rule_test::golden_percent:
    case rule_test::figure_at_most:
        r.limit = {{"at_most", s.number}};
        r.allowed = "at most " + shown(s.number) + "%";
        break;
    case rule_test::range:
    case rule_test::figure_range:
    case rule_test::gain_range:
        r.limit = range_json(r.limits);
        r.allowed = range_text(r.limits);
        break;
    case rule_test::macro_above_infinity:
        r.limit = {{"macro_above_infinity", true}};
        r.allowed = "macro above infinity";
        break;
    case rule_test::size:
        // A size setting must hold two values, width first; check_size() relies on the same order.
        r.limit = {{"width", s.values[0]}, {"height", s.values[1]}};
        r.allowed = size_text(s.values[0], s.values[1]);
        break;
    case rule_test::required:
        r.limit = {{"valid", true}};
        r.allowed = "valid";
        break;
    }
}

// The places of the meshes a figure or gain test reads.
void set_meshes(armed_rule &r)
{
    // A field that is not a mesh leaves its index at 0, which the tests on such fields do not
    // read.
    if (r.field != nullptr && hostemu::is_mesh(*r.field)) {
        r.mesh = hostemu::mesh_index(*r.field);
    }
    if (r.other != nullptr && hostemu::is_mesh(*r.other)) {
        r.other_mesh = hostemu::mesh_index(*r.other);
    }
}

// Turns a table row and the file's setting into a rule that can be checked without further
// lookups. For a figure row, whose field is nullptr, the result is still incomplete: arm_figure()
// sets the mesh and the final name.
armed_rule armed(const rule_row &row, const setting &s)
{
    const hostemu::block_layout &block = *hostemu::find_block(std::string_view(row.key.section));
    armed_rule r;
    r.test = row.test;
    r.block = hostemu::block_index(block);
    r.field = row.field != nullptr ? &field(row.key.section, row.field) : nullptr;
    r.other = row.other != nullptr ? &field(row.key.section, row.other) : nullptr;
    r.figure = row.figure != nullptr ? figure_index(row.figure) : 0;
    // The check needs the three numbers, while r.field, the "date" field, supplies the text shown
    // when the rule is broken.
    if (row.test == rule_test::dates) {
        r.date_parts = {&field(row.key.section, "year"), &field(row.key.section, "month"),
                        &field(row.key.section, "day")};
    }
    r.limits = s.limits;
    r.number = s.number;
    r.values = s.values;
    r.first = s.first;
    r.last = s.last;
    // Names must differ for find() to tell rules apart. r_gr has both a range and a golden rule,
    // so the latter becomes "white_balance.r_gr_golden". Tests on two fields, other than golden
    // ones, take the key's name, as in "pdaf.map_size".
    switch (row.test) {
    case rule_test::one_of:
    case rule_test::dates:
    case rule_test::range:
        r.name = rule_name(*r.field);
        break;
    case rule_test::golden_percent:
        r.name = rule_name(*r.field) + "_golden";
        break;
    default:
        r.name = std::string(row.key.section) + "." + row.key.key;
        break;
    }
    set_meshes(r);
    describe_limit(r, s);
    return r;
}

// The rules of a figure: one for each mesh of the key's block, or for each mesh given a
// range.
void arm_figure(const rule_row &row, const setting &s, limit_set &out)
{
    const hostemu::block_layout &block = *hostemu::find_block(std::string_view(row.key.section));
    for (const dump_field &mesh : hostemu::fields_of(block)) {
        if (!hostemu::is_mesh(mesh)) {
            continue;
        }
        // A copy for each mesh, because a range test replaces the limits with that mesh's own; a
        // percentage applies unchanged to every mesh of the block.
        setting one = s;
        if (row.test == rule_test::figure_range) {
            // Matched by address, so mesh_limits must point at the field table's own entries and
            // not at copies.
            const auto given = std::find_if(s.mesh_limits.begin(), s.mesh_limits.end(),
                                            [&](const auto &m) { return m.first == &mesh; });
            if (given == s.mesh_limits.end()) {
                continue;
            }
            one.limits = given->second;
        }
        // armed() runs first, with no field, to find the figure and describe the limit. The mesh,
        // its index and its name follow, since the row could not give them.
        armed_rule r = armed(row, one);
        r.field = &mesh;
        set_meshes(r);
        r.name = rule_name(mesh) + "." + hostemu::mesh_statistics()[r.figure].name;
        out.rules.push_back(std::move(r));
    }
}

// What a check found: a rule broken with a value, or not decoded.
struct checker {
    const run::judged_dump &d;
    limits_outcome &out;

    // The outcome keeps a pointer to r.limit and a view of r.allowed, so the limit set must stay
    // alive, with its rules neither changed nor added to, while the outcome is in use.
    void broke(const armed_rule &r, rule_value value, std::string value_text)
    {
        broken_rule &b = out.broken.emplace_back();
        b.rule = r.name;
        b.value = std::move(value);
        // The 4 covers the space, the " (" and the ")". value_text is appended to the text before
        // it is moved into its own member below; the other way round it could be empty here.
        b.limit = &r.limit;
        // "<rule> <value> (<limit>)", in room taken once.
        b.text.reserve(r.name.size() + value_text.size() + r.allowed.size() + 4);
        b.text.append(r.name).append(" ").append(value_text);
        b.text.append(" (").append(r.allowed).append(")");
        b.value_text = std::move(value_text);
        b.allowed = r.allowed;
    }
    // The empty braces give a rule_value of its default type, not_decoded, which stands for null
    // in JSON.
    void not_decoded(const armed_rule &r) { broke(r, {}, "not decoded"); }
};

// Takes the integer member without looking at the value's type, so it suits rules on whole-number
// fields; number_of() also handles an f32 field.
int64_t integer_of(const run::judged_dump &d, const dump_field &f)
{
    return hostemu::decoded_element(f, d.sources()).integer;
}

double number_of(const run::judged_dump &d, const dump_field &f)
{
    const hostemu::field_value v = hostemu::decoded_element(f, d.sources());
    return v.type == hostemu::field_type::f32 ? static_cast<double>(v.single)
                                              : static_cast<double>(v.integer);
}

// A rule's value of each kind (rule_value).
rule_value integer_value(int64_t v)
{
    rule_value out;
    out.type = rule_value_kind::integer;
    out.integers[0] = v;
    return out;
}

rule_value number_value(double v)
{
    rule_value out;
    out.type = rule_value_kind::number;
    out.numbers[0] = v;
    return out;
}

rule_value text_value(std::string text)
{
    rule_value out;
    out.type = rule_value_kind::text;
    out.text = std::move(text);
    return out;
}

// Keeps the two name pointers without copying the texts, so callers pass literals or names from
// the field table.
rule_value integers_value(const char *first, int64_t a, const char *second, int64_t b)
{
    rule_value out;
    out.type = rule_value_kind::integers;
    out.names = {first, second};
    out.integers = {a, b};
    return out;
}

rule_value numbers_value(const char *first, double a, const char *second, double b)
{
    rule_value out;
    out.type = rule_value_kind::numbers;
    out.names = {first, second};
    out.numbers = {a, b};
    return out;
}

// A field's number as a rule's value: a whole number stays one; an infinity or NaN is
// its text.
rule_value field_number_value(const hostemu::field_value &v)
{
    if (v.type != hostemu::field_type::f32) {
        return integer_value(v.integer);
    }
    if (!std::isfinite(v.single)) {
        return text_value(fields::value_text(v, hostemu::field_base::decimal));
    }
    return number_value(static_cast<double>(v.single));
}

void check_one_of(const armed_rule &r, checker &c)
{
    const int64_t v = integer_of(c.d, *r.field);
    // An empty list allows nothing, so whatever value is decoded breaks the rule.
    if (std::find(r.values.begin(), r.values.end(), v) == r.values.end()) {
        c.broke(r, integer_value(v), fields::decoded_text(*r.field, c.d.sources()));
    }
}

void check_dates(const armed_rule &r, checker &c)
{
    const long year = static_cast<long>(integer_of(c.d, *r.date_parts[0]));
    const long month = static_cast<long>(integer_of(c.d, *r.date_parts[1]));
    const long day = static_cast<long>(integer_of(c.d, *r.date_parts[2]));
    // 2024, 3 and 15 make 2024 * 10000 + 3 * 100 + 15 = 20240315, the form of first and last, so
    // comparing the integers compares the dates.
    const long date = year * 10000 + month * 100 + day;
    // Tested apart from the bounds because a date can lie between them and not exist: 20230230 is
    // within 20230101..20231231 and still breaks the rule.
    const bool exists = date_exists(year, month, day);
    if (!exists || (r.first && date < *r.first) || (r.last && date > *r.last)) {
        const std::string text = fields::decoded_text(*r.field, c.d.sources());
        c.broke(r, text_value(text), exists ? text : text + ", no such date");
    }
}

// The distance from the golden value in percent, in either direction: 0.52 against 0.50 gives
// |1.04 - 1| * 100 = 4. Dividing as doubles lets a golden value of 0 yield an infinity or NaN
// where an integer division would fail.
void check_golden(const armed_rule &r, checker &c)
{
    const double off = std::abs(number_of(c.d, *r.field) / number_of(c.d, *r.other) - 1) * 100;
    // Written as a negation so that a NaN, from 0 / 0 for instance, breaks the rule; off >
    // r.number would let it pass.
    if (!(off <= r.number)) {
        c.broke(r, number_value(off), shown(off) + "%");
    }
}

void check_range(const armed_rule &r, checker &c)
{
    const hostemu::field_value v = hostemu::decoded_element(*r.field, c.d.sources());
    // Compared as a double, while v keeps its own type so that a whole number is reported as one
    // and in the field's base.
    const double n = v.type == hostemu::field_type::f32 ? static_cast<double>(v.single)
                                                        : static_cast<double>(v.integer);
    if (!within(r.limits, n)) {
        c.broke(r, field_number_value(v), fields::value_text(v, r.field->base));
    }
}

void check_figure(const armed_rule &r, checker &c)
{
    // Reads a figure already worked out when the dump was judged, by the indexes found at arming,
    // so no cells are visited here.
    const double v = c.d.figures[r.mesh][r.figure];
    // A NaN breaks an at-most rule too, since v <= r.number is then false.
    const bool kept = r.test == rule_test::figure_range ? within(r.limits, v) : v <= r.number;
    if (!kept) {
        c.broke(r, number_value(v), fields::figure_text(hostemu::mesh_statistics()[r.figure], v));
    }
}

void check_macro_above_infinity(const armed_rule &r, checker &c)
{
    const int64_t m = integer_of(c.d, *r.field);
    const int64_t i = integer_of(c.d, *r.other);
    // Equal positions break the rule as well: macro has to be strictly above infinity.
    if (m <= i) {
        c.broke(r, integers_value(r.field->name, m, r.other->name, i),
                std::string(r.field->label) + " " + std::to_string(m) + ", " + r.other->label +
                    " " + std::to_string(i));
    }
}

// Every cell of both gain maps: their smallest and largest cell.
void check_gain(const armed_rule &r, checker &c)
{
    // If the smallest and largest cell of the two maps are within the limits, so are the cells
    // between them. With limits 1..4, left cells 1.1..3.9 and right cells 0.9..3 give lo 0.9 and
    // hi 3.9; lo is too small, and the rule is broken with "0.9..3.9".
    const hostemu::mesh_figures &a = c.d.figures[r.mesh];
    const hostemu::mesh_figures &b = c.d.figures[r.other_mesh];
    const double lo = std::min(a[hostemu::FIGURE_MIN], b[hostemu::FIGURE_MIN]);
    const double hi = std::max(a[hostemu::FIGURE_MAX], b[hostemu::FIGURE_MAX]);
    if (!within(r.limits, lo) || !within(r.limits, hi)) {
        c.broke(r, numbers_value("min", lo, "max", hi), shown(lo) + ".." + shown(hi));
    }
}

void check_size(const armed_rule &r, checker &c)
{
    const int64_t w = integer_of(c.d, *r.field);
    const int64_t h = integer_of(c.d, *r.other);
    if (w != r.values[0] || h != r.values[1]) {
        c.broke(r, integers_value("width", w, "height", h), size_text(w, h));
    }
}

// Looks at the block's verdict before any field is read. "required" comes first because an
// undecoded block is exactly what it reports, by the verdict's name; other rules on that block are
// then broken as "not decoded", so one bad block can break several rules.
void check(const armed_rule &r, checker &c)
{
    const bool decoded = c.d.blocks[r.block].valid();
    if (r.test == rule_test::required) {
        if (!decoded) {
            const char *verdict = hostemu::verdict_name(c.d.blocks[r.block].verdict);
            c.broke(r, text_value(verdict), verdict);
        }
        return;
    }
    if (!decoded) {
        c.not_decoded(r);
        return;
    }
    switch (r.test) {
    case rule_test::one_of:
        check_one_of(r, c);
        break;
    case rule_test::dates:
        check_dates(r, c);
        break;
    case rule_test::golden_percent:
        check_golden(r, c);
        break;
    case rule_test::range:
        check_range(r, c);
        break;
    case rule_test::figure_range:
    case rule_test::figure_at_most:
        check_figure(r, c);
        break;
    case rule_test::macro_above_infinity:
        check_macro_above_infinity(r, c);
        break;
    case rule_test::gain_range:
        check_gain(r, c);
        break;
    case rule_test::size:
        check_size(r, c);
        break;
    // Dealt with before the switch; listed so that the switch names each rule_test.
    case rule_test::required:
        break;
    }
}

} // namespace

std::span<const rule_key> rule_keys()
{
    // Lists a key once, at its first row, even when several rows share it. The comparison goes
    // through string_view because comparing the const char pointers would compare addresses.
    static const std::vector<rule_key> keys = [] {
        std::vector<rule_key> out;
        for (const rule_row &r : rows()) {
            const bool seen = std::any_of(out.begin(), out.end(), [&](const rule_key &k) {
                return std::string_view(k.section) == r.key.section &&
                       std::string_view(k.key) == r.key.key;
            });
            if (!seen) {
                out.push_back(r.key);
            }
        }
        return out;
    }();
    return keys;
}

// The first row with the key decides, so a size key such as map_size gives its width field. Rows
// that name no field, those of the figure tests and "required", give nullptr, as does an unknown
// key.
const hostemu::dump_field *key_field(const rule_key &k)
{
    for (const rule_row &r : rows()) {
        if (std::string_view(r.key.section) == k.section && std::string_view(r.key.key) == k.key) {
            return r.field != nullptr ? &field(k.section, r.field) : nullptr;
        }
    }
    return nullptr;
}

// Goes on after a match because a key may have more rows: golden_percent adds its r_gr rule and
// then its b_gb rule. A key that is not in the table adds nothing.
void arm(const rule_key &k, const setting &s, limit_set &out)
{
    for (const rule_row &row : rows()) {
        if (std::string_view(row.key.section) != k.section ||
            std::string_view(row.key.key) != k.key) {
            continue;
        }
        // One such row can add several rules, or none when no mesh of the block was given a range.
        if (row.test == rule_test::figure_range || row.test == rule_test::figure_at_most) {
            arm_figure(row, s, out);
        } else if (row.key.kind != setting_kind::flag || s.on) {
            // A flag given as false asks for nothing.
            out.rules.push_back(armed(row, s));
        }
    }
}

// The pointer leads into rules, so adding a rule afterwards may leave it dangling.
const armed_rule *limit_set::find(std::string_view name) const
{
    const auto at = std::find_if(rules.begin(), rules.end(),
                                 [&](const armed_rule &r) { return r.name == name; });
    return at == rules.end() ? nullptr : &*at;
}

// Goes through all the rules without stopping at the first one broken, so the outcome lists each
// failure in rule order. An empty set passes any module.
limits_outcome check_limits(const limit_set &limits, const run::judged_dump &d)
{
    limits_outcome out;
    checker c{d, out};
    for (const armed_rule &r : limits.rules) {
        check(r, c);
    }
    return out;
}

} // namespace lot
