// The rules, in the order they are checked, each with the fields it reads.
#include "lot/limits.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <stdexcept>

#include "fields/values.h"

namespace lot {
namespace {

using hostemu::dump_field;
using nlohmann::json;

const dump_field &field(const char *block, const char *name)
{
    const dump_field *f = hostemu::find_field(block, name);
    if (f == nullptr) {
        throw std::logic_error(std::string("a rule on no field: ") + block + "." + name);
    }
    return *f;
}

const hostemu::mesh_statistic &figure(std::string_view name)
{
    for (const hostemu::mesh_statistic &s : hostemu::mesh_statistics()) {
        if (name == s.name) {
            return s;
        }
    }
    throw std::logic_error("a rule on no mesh figure: " + std::string(name));
}

std::string rule_name(const dump_field &f)
{
    return std::string(f.block) + "." + f.name;
}

std::string rule_name(const rule_key &k)
{
    return std::string(k.section) + "." + k.key;
}

std::string shown(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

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

bool within(const range &r, double v)
{
    return (!r.min || v >= *r.min) && (!r.max || v <= *r.max);
}

bool decoded(const run::judged_dump &d, const dump_field &f)
{
    return d.block(hostemu::block_of(f)).valid();
}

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

// What a rule allows, as JSON and as text.
struct allowed {
    json limit;
    std::string text;
};

struct checker {
    const run::judged_dump &d;
    run::limits_outcome &out;

    void broke(const std::string &rule, json value, const std::string &value_text, const allowed &a)
    {
        out.broken.push_back(
            {rule, std::move(value), a.limit, rule + " " + value_text + " (" + a.text + ")"});
    }
    // A rule on a block that is not valid breaks as not decoded.
    void not_decoded(const std::string &rule, const allowed &a)
    {
        broke(rule, nullptr, "not decoded", a);
    }
    // value: v as the JSON gives it (a whole number stays one).
    void in_range(const std::string &rule, bool is_decoded, double v, json value,
                  const std::string &text, const range &r)
    {
        const allowed a{range_json(r), range_text(r)};
        if (!is_decoded) {
            not_decoded(rule, a);
        } else if (!within(r, v)) {
            broke(rule, std::move(value), text, a);
        }
    }
    void at_most(const std::string &rule, bool is_decoded, double v, const std::string &text,
                 double limit)
    {
        const allowed a{{{"at_most", limit}}, "at most " + shown(limit) + "%"};
        if (!is_decoded) {
            not_decoded(rule, a);
        } else if (!(v <= limit)) {
            broke(rule, v, text, a);
        }
    }
};

void check_one_of(const setting &s, checker &c, const dump_field &f)
{
    std::string text = "one of";
    for (long id : s.ids) {
        hostemu::field_value v;
        v.type = hostemu::field_type::integer;
        v.integer = id;
        text += ' ';
        text += fields::value_text(v, f.base);
    }
    const allowed a{{{"one_of", s.ids}}, text};
    if (!decoded(c.d, f)) {
        c.not_decoded(rule_name(f), a);
        return;
    }
    const int64_t v = integer_of(c.d, f);
    if (std::find(s.ids.begin(), s.ids.end(), v) == s.ids.end()) {
        c.broke(rule_name(f), v, fields::decoded_text(f, c.d.sources()), a);
    }
}

void check_module_ids(const setting &s, checker &c)
{
    check_one_of(s, c, field("module_info", "module_id"));
}

void check_lens_ids(const setting &s, checker &c)
{
    check_one_of(s, c, field("module_info", "lens_id"));
}

std::string date_text(long yyyymmdd)
{
    char text[64];
    std::snprintf(text, sizeof text, "%04ld-%02ld-%02ld", yyyymmdd / 10000, yyyymmdd / 100 % 100,
                  yyyymmdd % 100);
    return text;
}

allowed dates_allowed(const setting &s)
{
    json limit = json::object();
    if (s.first) {
        limit["first"] = date_text(*s.first);
    }
    if (s.last) {
        limit["last"] = date_text(*s.last);
    }
    if (s.first && s.last) {
        return {limit, date_text(*s.first) + ".." + date_text(*s.last)};
    }
    return {limit, s.first ? "from " + date_text(*s.first) : "until " + date_text(*s.last)};
}

void check_dates(const setting &s, checker &c)
{
    const dump_field &made = field("module_info", "date");
    const allowed a = dates_allowed(s);
    if (!decoded(c.d, made)) {
        c.not_decoded(rule_name(made), a);
        return;
    }
    const long date = static_cast<long>(integer_of(c.d, field("module_info", "year")) * 10000 +
                                        integer_of(c.d, field("module_info", "month")) * 100 +
                                        integer_of(c.d, field("module_info", "day")));
    if ((s.first && date < *s.first) || (s.last && date > *s.last)) {
        const std::string text = fields::decoded_text(made, c.d.sources());
        c.broke(rule_name(made), text, text, a);
    }
}

// The module's ratio against the golden sample's, in per cent either way.
void check_golden_pair(const setting &s, checker &c, const dump_field &module,
                       const dump_field &golden)
{
    const double off = std::abs(number_of(c.d, module) / number_of(c.d, golden) - 1) * 100;
    c.at_most(rule_name(module) + "_golden", decoded(c.d, module), off, shown(off) + "%", s.number);
}

void check_golden(const setting &s, checker &c)
{
    check_golden_pair(s, c, field("white_balance", "r_gr"), field("white_balance", "golden_r_gr"));
    check_golden_pair(s, c, field("white_balance", "b_gb"), field("white_balance", "golden_b_gr"));
}

void check_macro_above_infinity(const setting &s, checker &c);
void check_stroke(const setting &s, checker &c);
void check_corner_to_centre(const setting &s, checker &c);
void check_left_right(const setting &s, checker &c);
void check_top_bottom(const setting &s, checker &c);
void check_pdaf_gain(const setting &s, checker &c);

struct rule {
    rule_key key;
    void (*check)(const setting &s, checker &c);
};

const rule RULES[] = {
    {{"module_info", "module_ids", setting_kind::ids}, check_module_ids},
    {{"module_info", "lens_ids", setting_kind::ids}, check_lens_ids},
    {{"module_info", "date", setting_kind::dates}, check_dates},
    {{"white_balance", "golden_percent", setting_kind::percent}, check_golden},
    {{"auto_focus", "macro_above_infinity", setting_kind::flag}, check_macro_above_infinity},
    {{"auto_focus", "stroke", setting_kind::range}, check_stroke},
    {{"lens_shading", "corner_to_centre", setting_kind::mesh_ranges}, check_corner_to_centre},
    {{"lens_shading", "left_right_percent", setting_kind::percent}, check_left_right},
    {{"lens_shading", "top_bottom_percent", setting_kind::percent}, check_top_bottom},
    {{"pdaf", "gain", setting_kind::range}, check_pdaf_gain},
};

const rule_key &key_of(void (*check)(const setting &, checker &))
{
    return std::find_if(std::begin(RULES), std::end(RULES),
                        [&](const rule &r) { return r.check == check; })
        ->key;
}

void check_macro_above_infinity(const setting &s, checker &c)
{
    if (!s.on) {
        return;
    }
    const dump_field &macro = field("auto_focus", "macro");
    const dump_field &infinity = field("auto_focus", "infinity");
    const std::string rule = rule_name(key_of(check_macro_above_infinity));
    const allowed a{{{"macro_above_infinity", true}}, "macro above infinity"};
    if (!decoded(c.d, macro)) {
        c.not_decoded(rule, a);
        return;
    }
    const int64_t m = integer_of(c.d, macro);
    const int64_t i = integer_of(c.d, infinity);
    if (m <= i) {
        c.broke(rule, {{macro.name, m}, {infinity.name, i}},
                std::string(macro.label) + " " + std::to_string(m) + ", " + infinity.label + " " +
                    std::to_string(i),
                a);
    }
}

void check_stroke(const setting &s, checker &c)
{
    const dump_field &stroke = field("auto_focus", "stroke");
    const bool is_decoded = decoded(c.d, stroke);
    const int64_t v = is_decoded ? integer_of(c.d, stroke) : 0;
    c.in_range(rule_name(stroke), is_decoded, static_cast<double>(v), v,
               fields::decoded_text(stroke, c.d.sources()), s.limits);
}

// A figure of each lens-shading mesh, within its mesh's range (corner to centre) or at
// most a percentage (the other figures).
void check_mesh_figure(const setting &s, checker &c, const hostemu::mesh_statistic &fig,
                       bool per_mesh_range)
{
    for (const dump_field *mesh : lens_shading_meshes()) {
        const std::string rule = rule_name(*mesh) + "." + fig.name;
        const bool is_decoded = decoded(c.d, *mesh);
        const double v = is_decoded ? fig.compute(hostemu::decoded_mesh(*mesh, c.d.sources())) : 0;
        const std::string text = fields::figure_text(fig, v);
        if (!per_mesh_range) {
            c.at_most(rule, is_decoded, v, text, s.number);
            continue;
        }
        for (const auto &[limited, r] : s.mesh_limits) {
            if (limited == mesh) {
                c.in_range(rule, is_decoded, v, v, text, r);
            }
        }
    }
}

void check_corner_to_centre(const setting &s, checker &c)
{
    check_mesh_figure(s, c, figure("corner_to_centre"), true);
}

void check_left_right(const setting &s, checker &c)
{
    check_mesh_figure(s, c, figure("left_right"), false);
}

void check_top_bottom(const setting &s, checker &c)
{
    check_mesh_figure(s, c, figure("top_bottom"), false);
}

// Every cell of both gain maps.
void check_pdaf_gain(const setting &s, checker &c)
{
    const dump_field &left = field("pdaf", "left");
    const dump_field &right = field("pdaf", "right");
    const std::string rule = rule_name(key_of(check_pdaf_gain));
    const allowed a{range_json(s.limits), range_text(s.limits)};
    if (!decoded(c.d, left)) {
        c.not_decoded(rule, a);
        return;
    }
    const hostemu::mesh_cells l = hostemu::decoded_mesh(left, c.d.sources());
    const hostemu::mesh_cells r = hostemu::decoded_mesh(right, c.d.sources());
    const double lo =
        std::min(*std::min_element(l.begin(), l.end()), *std::min_element(r.begin(), r.end()));
    const double hi =
        std::max(*std::max_element(l.begin(), l.end()), *std::max_element(r.begin(), r.end()));
    if (!within(s.limits, lo) || !within(s.limits, hi)) {
        c.broke(rule, {{"min", lo}, {"max", hi}}, shown(lo) + ".." + shown(hi), a);
    }
}

} // namespace

std::span<const rule_key> rule_keys()
{
    static const std::vector<rule_key> keys = [] {
        std::vector<rule_key> out;
        for (const rule &r : RULES) {
            out.push_back(r.key);
        }
        return out;
    }();
    return keys;
}

run::limits_outcome check_limits(const limit_set &limits, const run::judged_dump &d)
{
    run::limits_outcome out;
    checker c{d, out};
    for (size_t i = 0; i < std::size(RULES) && i < limits.settings.size(); ++i) {
        if (limits.settings[i]) {
            RULES[i].check(*limits.settings[i], c);
        }
    }
    return out;
}

const charted_fields &charted()
{
    static const charted_fields fields{
        field("white_balance", "r_gr"), field("white_balance", "golden_r_gr"),
        field("white_balance", "b_gb"), field("white_balance", "golden_b_gr"),
        field("auto_focus", "stroke")};
    return fields;
}

std::optional<std::pair<double, double>> white_balance_over_golden(const run::judged_dump &d)
{
    const charted_fields &f = charted();
    if (!decoded(d, f.r_gr)) {
        return std::nullopt;
    }
    return std::pair{number_of(d, f.r_gr) / number_of(d, f.golden_r_gr),
                     number_of(d, f.b_gb) / number_of(d, f.golden_b_gr)};
}

std::optional<int64_t> af_stroke(const run::judged_dump &d)
{
    const dump_field &stroke = charted().stroke;
    return decoded(d, stroke) ? std::optional<int64_t>(integer_of(d, stroke)) : std::nullopt;
}

std::vector<const dump_field *> lens_shading_meshes()
{
    std::vector<const dump_field *> out;
    for (const dump_field &f : hostemu::fields_of(hostemu::block_of(field("lens_shading", "r")))) {
        if (hostemu::is_mesh(f)) {
            out.push_back(&f);
        }
    }
    return out;
}

} // namespace lot
