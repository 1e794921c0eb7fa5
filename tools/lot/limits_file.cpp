// Reading the limits file: its sections and keys from the rules, each setting checked
// by its kind, every error naming the key from the top ("<section>.<key>.<member>").
#include <cmath>
#include <set>

#include "cli/errors.h"
#include "files/json_file.h"
#include "files/path_text.h"
#include "lot/limits.h"

namespace lot {
namespace {

using nlohmann::json;

constexpr size_t LIMITS_SIZE_LIMIT = 4 * 1024 * 1024;
constexpr int LIMITS_DEPTH_LIMIT = 32;
constexpr long ID_MAX = 255;

[[noreturn]] void fail(const std::string &where, const std::string &why)
{
    throw cli::input_error(where.empty() ? why : where + ": " + why);
}

// The object at where, with every key one of allowed.
const json &object_of(const json &v, const std::string &where, const std::set<std::string> &allowed)
{
    if (!v.is_object()) {
        fail(where, "expected an object");
    }
    for (const auto &[key, value] : v.items()) {
        if (!allowed.contains(key)) {
            const std::string shown = files::excerpt(key);
            fail(where.empty() ? shown : where + "." + shown, "unknown key");
        }
    }
    return v;
}

double number_of(const json &v, const std::string &where, double lo)
{
    if (!v.is_number()) {
        fail(where, "expected a number");
    }
    const double n = v.get<double>();
    if (!(n >= lo)) {
        fail(where, "expected a number of at least " + std::to_string(static_cast<long>(lo)));
    }
    return n;
}

range range_of(const json &v, const std::string &where)
{
    object_of(v, where, {"min", "max"});
    range r;
    if (v.contains("min")) {
        r.min = number_of(v["min"], where + ".min", -HUGE_VAL);
    }
    if (v.contains("max")) {
        r.max = number_of(v["max"], where + ".max", -HUGE_VAL);
    }
    if (!r.min && !r.max) {
        fail(where, "expected min, max or both");
    }
    if (r.min && r.max && *r.min > *r.max) {
        fail(where, "min above max");
    }
    return r;
}

std::vector<long> ids_of(const json &v, const std::string &where)
{
    if (!v.is_array() || v.empty()) {
        fail(where, "expected a list of ids");
    }
    std::vector<long> ids;
    for (size_t i = 0; i < v.size(); ++i) {
        if (!v[i].is_number_integer() || v[i].get<long>() < 0 || v[i].get<long>() > ID_MAX) {
            fail(where + "[" + std::to_string(i) + "]", "expected a whole number 0..255");
        }
        ids.push_back(v[i].get<long>());
    }
    return ids;
}

// YYYY-MM-DD as yyyymmdd.
long date_of(const json &v, const std::string &where)
{
    const std::string text = v.is_string() ? v.get<std::string>() : std::string();
    // The digits of text[from, from + n), or -1 when one is not a digit.
    const auto digits = [&](size_t from, size_t n) {
        int value = 0;
        for (size_t i = from; i < from + n; ++i) {
            if (text[i] < '0' || text[i] > '9') {
                return -1;
            }
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const bool shaped = text.size() == 10 && text[4] == '-' && text[7] == '-';
    const int y = shaped ? digits(0, 4) : -1;
    const int m = shaped ? digits(5, 2) : -1;
    const int d = shaped ? digits(8, 2) : -1;
    if (y < 0 || m < 1 || m > 12 || d < 1 || d > 31) {
        fail(where, "expected a date YYYY-MM-DD");
    }
    return y * 10000L + m * 100L + d;
}

void dates_of(const json &v, const std::string &where, setting &s)
{
    object_of(v, where, {"first", "last"});
    if (v.contains("first")) {
        s.first = date_of(v["first"], where + ".first");
    }
    if (v.contains("last")) {
        s.last = date_of(v["last"], where + ".last");
    }
}

// {"<mesh>": range} for the meshes of the section's block.
void mesh_ranges_of(const json &v, const std::string &where, const rule_key &k, setting &s)
{
    const std::span<const hostemu::dump_field> fields =
        hostemu::fields_of(*hostemu::find_block(std::string_view(k.section)));
    std::set<std::string> meshes;
    for (const hostemu::dump_field &f : fields) {
        if (hostemu::is_mesh(f)) {
            meshes.insert(f.name);
        }
    }
    object_of(v, where, meshes);
    for (const hostemu::dump_field &f : fields) {
        if (hostemu::is_mesh(f) && v.contains(f.name)) {
            s.mesh_limits.emplace_back(&f, range_of(v[f.name], where + "." + f.name));
        }
    }
}

setting setting_of(const json &v, const rule_key &k)
{
    const std::string where = std::string(k.section) + "." + k.key;
    setting s;
    switch (k.kind) {
    case setting_kind::ids:
        s.ids = ids_of(v, where);
        break;
    case setting_kind::dates:
        dates_of(v, where, s);
        break;
    case setting_kind::percent:
        s.number = number_of(v, where, 0);
        break;
    case setting_kind::flag:
        if (!v.is_boolean()) {
            fail(where, "expected true or false");
        }
        s.on = v.get<bool>();
        break;
    case setting_kind::range:
        s.limits = range_of(v, where);
        break;
    case setting_kind::mesh_ranges:
        mesh_ranges_of(v, where, k, s);
        break;
    }
    return s;
}

// The keys of a section, from the rules given there.
std::set<std::string> keys_of(const std::string &section)
{
    std::set<std::string> keys;
    for (const rule_key &k : rule_keys()) {
        if (section == k.section) {
            keys.insert(k.key);
        }
    }
    return keys;
}

} // namespace

limit_set parse_limits(const json &doc)
{
    std::set<std::string> sections;
    for (const rule_key &k : rule_keys()) {
        sections.insert(k.section);
    }
    object_of(doc, "", sections);
    limit_set l;
    l.settings.resize(rule_keys().size());
    std::set<std::string> checked;
    for (size_t i = 0; i < rule_keys().size(); ++i) {
        const rule_key &k = rule_keys()[i];
        if (!doc.contains(k.section)) {
            continue;
        }
        if (checked.insert(k.section).second) {
            object_of(doc[k.section], k.section, keys_of(k.section));
        }
        if (doc[k.section].contains(k.key)) {
            l.settings[i] = setting_of(doc[k.section][k.key], k);
        }
    }
    return l;
}

limit_set read_limits(const std::string &path)
{
    // A limits file is a few kilobytes, its deepest value at depth 4.
    const json doc =
        files::read_json_file(path, {LIMITS_SIZE_LIMIT, LIMITS_DEPTH_LIMIT, "limits file"});
    try {
        return parse_limits(doc);
    } catch (const cli::input_error &e) {
        throw cli::input_error(files::shown_name(path) + ": " + e.what());
    }
}

} // namespace lot
