// Reading the limits file: its sections and keys from the rules, each setting checked
// by its kind, every error naming the key from the top ("<section>.<key>.<member>").
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <string_view>

#include "cli/errors.h"
#include "files/json_file.h"
#include "files/path_text.h"
#include "lot/calendar.h"
#include "lot/limits.h"

namespace lot {
namespace {

using nlohmann::json;

constexpr size_t LIMITS_SIZE_LIMIT = 4 * 1024 * 1024;
constexpr int LIMITS_DEPTH_LIMIT = 32;

// An empty where stands for the document itself, which has no key to name. Otherwise the message
// reads like "pdaf.map_size.width: expected ...".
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
    // An unknown key is refused and not skipped: a misspelt rule would otherwise go unchecked
    // without a word. The key comes from the file, so only an excerpt of it goes into the message.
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
    // Written so that a NaN would fail too. range_of() passes -HUGE_VAL, which every number in a
    // JSON text meets, so the message, with lo made a long, serves the percentages and their 0.
    if (!(n >= lo)) {
        fail(where, "expected a number of at least " + std::to_string(static_cast<long>(lo)));
    }
    return n;
}

range range_of(const json &v, const std::string &where)
{
    object_of(v, where, {"min", "max"});
    range r;
    // Asked for first because operator[] on a const nlohmann::json must not be given a key the
    // object does not have.
    if (v.contains("min")) {
        r.min = number_of(v["min"], where + ".min", -HUGE_VAL);
    }
    if (v.contains("max")) {
        r.max = number_of(v["max"], where + ".max", -HUGE_VAL);
    }
    // range_text() relies on at least one end being there, and a rule without either would limit
    // nothing.
    if (!r.min && !r.max) {
        fail(where, "expected min, max or both");
    }
    // Equal ends are allowed and ask for exactly one value.
    if (r.min && r.max && *r.min > *r.max) {
        fail(where, "min above max");
    }
    return r;
}

// The whole numbers a field's elements can take.
struct value_span {
    long lo;
    long hi;
};

// Taken from the field's decoded type, so that a limit no module could ever meet, such as 256 for
// a u8 field, is refused on reading. A field of another type under a values or size key is a
// mistake in the rule table, hence the logic_error.
value_span values_of_field(const hostemu::dump_field &f)
{
    switch (f.decoded_type) {
    case hostemu::field_type::u8:
        return {0, UINT8_MAX};
    case hostemu::field_type::u16:
        return {0, UINT16_MAX};
    case hostemu::field_type::s16:
        return {INT16_MIN, INT16_MAX};
    default:
        break;
    }
    throw std::logic_error(std::string("a list of values of no whole-number field: ") + f.name);
}

long whole_number_of(const json &v, const std::string &where, value_span span)
{
    // The type is tested before the value is read. nlohmann::json keeps 34.0 as a floating-point
    // number, so it is refused although its value is whole.
    if (!v.is_number_integer() || v.get<long>() < span.lo || v.get<long>() > span.hi) {
        fail(where,
             "expected a whole number " + std::to_string(span.lo) + ".." + std::to_string(span.hi));
    }
    return v.get<long>();
}

// The hex text of a value as the reports print an id: "0x", then one or more hex digits
// of either case; nothing else (no sign, no space, no "0X"). -1 when text is not one,
// or is one past hi.
constexpr std::string_view HEX_PREFIX = "0x";

long hex_text_value(const std::string &text, long hi)
{
    if (!text.starts_with(HEX_PREFIX) || text.size() == HEX_PREFIX.size()) {
        return -1;
    }
    long value = 0;
    for (size_t i = HEX_PREFIX.size(); i < text.size(); ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) {
            return -1;
        }
        value = value * 16 + digit;
        if (value > hi) {
            return -1; // leading zeros aside, more digits only make it larger
        }
    }
    return value;
}

// "0x" and the value in hex, as many digits as the field's bytes give.
std::string hex_text(long value, const hostemu::dump_field &f)
{
    const int digits = f.decoded_type == hostemu::field_type::u8 ? 2 : 4;
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*lx", digits, static_cast<unsigned long>(value));
    return text;
}

// A value of a list: a whole number, or for a field the reports print in hex (an id)
// also its hex text.
long list_value_of(const json &v, const std::string &where, const hostemu::dump_field &f)
{
    const value_span span = values_of_field(f);
    if (f.base != hostemu::field_base::hex || span.lo < 0) {
        return whole_number_of(v, where, span);
    }
    const long hex = v.is_string() ? hex_text_value(v.get<std::string>(), span.hi) : -1;
    if (hex >= 0) {
        return hex;
    }
    if (!v.is_number_integer() || v.get<long>() < span.lo || v.get<long>() > span.hi) {
        fail(where, "expected a whole number " + std::to_string(span.lo) + ".." +
                        std::to_string(span.hi) + " or a text \"" + hex_text(span.lo, f) +
                        "\"..\"" + hex_text(span.hi, f) + "\"");
    }
    return v.get<long>();
}

std::vector<long> values_of(const json &v, const std::string &where, const hostemu::dump_field &f)
{
    if (!v.is_array() || v.empty()) {
        fail(where, "expected a list of whole numbers");
    }
    std::vector<long> values;
    for (size_t i = 0; i < v.size(); ++i) {
        values.push_back(list_value_of(v[i], where + "[" + std::to_string(i) + "]", f));
    }
    return values;
}

// YYYY-MM-DD as yyyymmdd; the day must exist.
long date_of(const json &v, const std::string &where)
{
    // Anything but a string becomes an empty text, which fails the shape test below and gets the
    // same message as a badly written date.
    const std::string text = v.is_string() ? v.get<std::string>() : std::string();
    // The digits of text[from, from + n), or -1 when one is not a digit.
    const auto digits = [&](size_t from, size_t n) {
        long value = 0;
        for (size_t i = from; i < from + n; ++i) {
            if (text[i] < '0' || text[i] > '9') {
                return -1L;
            }
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    // Comes before the digits are read: the lambda indexes the text unchecked and needs all ten
    // characters.
    const bool shaped = text.size() == 10 && text[4] == '-' && text[7] == '-';
    const long y = shaped ? digits(0, 4) : -1;
    const long m = shaped ? digits(5, 2) : -1;
    const long d = shaped ? digits(8, 2) : -1;
    if (y < 0 || m < 0 || d < 0) {
        fail(where, "expected a date YYYY-MM-DD");
    }
    if (!date_exists(y, m, d)) {
        fail(where, "no such date: " + text);
    }
    // "2024-03-15" becomes 20240000 + 300 + 15 = 20240315, the form check_dates() compares and
    // date_text() takes apart.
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
    // At least one end is needed by describe_limit(), which reads last when first is missing.
    if (!s.first && !s.last) {
        fail(where, "expected first, last or both");
    }
    // The same date at both ends is allowed and means that one day.
    if (s.first && s.last && *s.first > *s.last) {
        fail(where, "first after last");
    }
}

// {"width", "height"}, both given.
void size_of(const json &v, const std::string &where, const rule_key &k, setting &s)
{
    object_of(v, where, {"width", "height"});
    const value_span span = values_of_field(*key_field(k));
    // The order of this list fixes the places in values: width at 0, height at 1, as
    // describe_limit() and check_size() read them.
    for (const char *side : {"width", "height"}) {
        if (!v.contains(side)) {
            fail(where, "expected width and height");
        }
        s.values.push_back(whole_number_of(v[side], where + "." + side, span));
    }
}

// {"<mesh>": range} for the meshes of the section's block.
void mesh_ranges_of(const json &v, const std::string &where, const rule_key &k, setting &s)
{
    const std::span<const hostemu::dump_field> fields =
        hostemu::fields_of(*hostemu::find_block(std::string_view(k.section)));
    // The allowed keys are the block's own mesh names, so naming a field that is no mesh, or a
    // mesh of another block, is an unknown key.
    std::set<std::string> meshes;
    for (const hostemu::dump_field &f : fields) {
        if (hostemu::is_mesh(f)) {
            meshes.insert(f.name);
        }
    }
    object_of(v, where, meshes);
    for (const hostemu::dump_field &f : fields) {
        if (hostemu::is_mesh(f) && v.contains(f.name)) {
            // Keeps the field's address, by which arm_figure() finds the range again, so both must
            // go through the same field table.
            s.mesh_limits.emplace_back(&f, range_of(v[f.name], where + "." + f.name));
        }
    }
}

setting setting_of(const json &v, const rule_key &k)
{
    const std::string where = std::string(k.section) + "." + k.key;
    setting s;
    switch (k.kind) {
    case setting_kind::values:
        s.values = values_of(v, where, *key_field(k));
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
    case setting_kind::size:
        size_of(v, where, k, s);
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
    // The top level is checked first, so an unknown section is reported before any setting is
    // read.
    object_of(doc, "", sections);
    limit_set l;
    std::set<std::string> checked;
    // Goes by the rules and not by the file, so the rules come out in the table's order however
    // the file arranges its keys.
    for (const rule_key &k : rule_keys()) {
        if (!doc.contains(k.section)) {
            continue;
        }
        // A section has several keys and comes up once for each; insert() tells its first time,
        // when its own keys are checked. This has to precede the contains() below, which is simply
        // false on a value that is no object and would let such a section pass unnoticed.
        if (checked.insert(k.section).second) {
            object_of(doc[k.section], k.section, keys_of(k.section));
        }
        if (doc[k.section].contains(k.key)) {
            arm(k, setting_of(doc[k.section][k.key], k), l);
        }
    }
    return l;
}

limit_set read_limits(const std::string &path)
{
    // A limits file is a few kilobytes, its deepest value at depth 4.
    std::string text;
    const json doc =
        files::read_json_file(path, {LIMITS_SIZE_LIMIT, LIMITS_DEPTH_LIMIT, "limits file"}, &text);
    try {
        limit_set out = parse_limits(doc);
        out.path = path;
        out.text = std::move(text);
        return out;
    } catch (const cli::input_error &e) {
        throw cli::input_error(files::shown_name(path) + ": " + e.what());
    }
}

} // namespace lot
