// The limits file and the rules, checked in the order of the file's sections.
#include "lot_limits.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "bounded_read.h"
#include "host_run.h"
#include "input_error.h"

namespace limits {
namespace {

using nlohmann::json;

// Reads a JSON limits file into a limit_set and checks a module's decoded values against it.
// read_limits loads the text and hands the document to parse_limits, whose small readers check one
// JSON value at a time and throw through fail with the dotted path of the key. check then goes
// through the limits that are set, and a checker appends the broken ones to an outcome, which
// broken_text and outcome_json turn into output. A limit left out of the file stays unset and is
// not checked.
[[noreturn]] void fail(const std::string &where, const std::string &why)
{
    throw tool::input_error(where + ": " + why);
}

// The object at where, with every key one of allowed.
const json &object_of(const json &v, const std::string &where, const std::set<std::string> &allowed)
{
    if (!v.is_object()) {
        fail(where, "expected an object");
    }
    for (const auto &[key, value] : v.items()) {
        // Refusing the key matters: a misspelled limit that was skipped would simply never be
        // checked.
        if (!allowed.contains(key)) {
            fail(where + "." + key, "unknown key");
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
    // The negated test also refuses a NaN, which n < lo would let through.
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
        // The floor of minus infinity lets negative ends in; only the type is really checked here.
        r.min = number_of(v["min"], where + ".min", -HUGE_VAL);
    }
    if (v.contains("max")) {
        r.max = number_of(v["max"], where + ".max", -HUGE_VAL);
    }
    // range_text relies on this: without a min it reads max unasked.
    if (!r.min && !r.max) {
        fail(where, "expected min, max or both");
    }
    // Equal ends are allowed and pin the value to one number.
    if (r.min && r.max && *r.min > *r.max) {
        fail(where, "min above max");
    }
    return r;
}

std::vector<long> ids_of(const json &v, const std::string &where)
{
    // An empty list would match no id and so fail every module.
    if (!v.is_array() || v.empty()) {
        fail(where, "expected a list of ids");
    }
    std::vector<long> ids;
    for (size_t i = 0; i < v.size(); ++i) {
        const std::string at = where + "[" + std::to_string(i) + "]";
        // The type is tested first, so get<long> sees only whole numbers; 3.0 is a float in JSON
        // terms and is refused.
        if (!v[i].is_number_integer() || v[i].get<long>() < 0 || v[i].get<long>() > 255) {
            fail(at, "expected a whole number 0..255");
        }
        ids.push_back(v[i].get<long>());
    }
    return ids;
}

long date_of(const json &v, const std::string &where)
{
    // A value that is not a string becomes an empty text, which fails the shape test below and
    // gets the same message.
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
    // The length must be known before digits runs, because it indexes text without a bound of its
    // own. For "2024-03-07" the three calls give 2024, 3 and 7.
    const bool shaped = text.size() == 10 && text[4] == '-' && text[7] == '-';
    const int y = shaped ? digits(0, 4) : -1;
    const int m = shaped ? digits(5, 2) : -1;
    const int d = shaped ? digits(8, 2) : -1;
    if (y < 0 || m < 1 || m > 12 || d < 1 || d > 31) {
        fail(where, "expected a date YYYY-MM-DD");
    }
    // 2024, 3 and 7 give 20240307, so comparing two such numbers compares the dates.
    return y * 10000L + m * 100L + d;
}

bool bool_of(const json &v, const std::string &where)
{
    if (!v.is_boolean()) {
        fail(where, "expected true or false");
    }
    return v.get<bool>();
}

std::string shown(double v)
{
    char text[32];
    // Six significant digits, for messages only: 0.12345678 is shown as 0.123457, while the checks
    // compare the full double.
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

bool within(const range &r, double v)
{
    // A NaN compares false with an end that is set, so it falls outside.
    return (!r.min || v >= *r.min) && (!r.max || v <= *r.max);
}

// Collects broken rules into an outcome it only refers to, which must outlive it. The checks take
// a decoded flag beside the value and test it first, so a block that was not decoded breaks the
// rule whatever number its field holds.
struct checker {
    outcome &out;

    void broke(std::string rule, std::string value, std::string limit)
    {
        out.broken.push_back({std::move(rule), std::move(value), std::move(limit)});
    }
    void not_decoded(const std::string &rule, const std::string &limit)
    {
        broke(rule, "not decoded", limit);
    }
    void in_range(const std::string &rule, bool decoded, double v, const range &r)
    {
        if (!decoded) {
            not_decoded(rule, range_text(r));
        } else if (!within(r, v)) {
            broke(rule, shown(v), range_text(r));
        }
    }
    void percent(const std::string &rule, bool decoded, double v, double limit)
    {
        const std::string allowed = "at most " + shown(limit) + "%";
        if (!decoded) {
            // The negated comparison also breaks the rule for a NaN, which percent_off gives for
            // zero over zero.
            not_decoded(rule, allowed);
        } else if (!(v <= limit)) {
            broke(rule, shown(v) + "%", allowed);
        }
    }
    void one_of(const std::string &rule, bool decoded, long v, const std::vector<long> &ids)
    {
        // The allowed ids are listed for the message, as in "one of 1 2 7".
        std::string allowed = "one of";
        for (long id : ids) {
            allowed += ' ';
            allowed += std::to_string(id);
        }
        if (!decoded) {
            not_decoded(rule, allowed);
        } else if (std::find(ids.begin(), ids.end(), v) == ids.end()) {
            broke(rule, std::to_string(v), allowed);
        }
    }
};

double percent_off(float module, float golden)
{
    // The distance from the golden value in percent, the same in both directions: 1.25 and 0.75
    // against 1 both give 25. A golden value of zero gives infinity or NaN, and neither passes a
    // finite limit in checker::percent.
    return std::abs(static_cast<double>(module) / static_cast<double>(golden) - 1) * 100;
}

std::string date_text(long yyyymmdd)
{
    char text[64];
    // Undoes date_of's packing: 20240307 / 10000 is 2024, 20240307 / 100 % 100 is 3 and 20240307 %
    // 100 is 7, printed as 2024-03-07.
    std::snprintf(text, sizeof text, "%04ld-%02ld-%02ld", yyyymmdd / 10000, yyyymmdd / 100 % 100,
                  yyyymmdd % 100);
    return text;
}

} // namespace

limit_set parse_limits(const json &doc, const std::string &where)
{
    const std::string &w = where;
    // The section names here must match the contains tests below; a new section has to be added in
    // both places, or files that use it are refused.
    object_of(doc, w, {"module_info", "white_balance", "auto_focus", "lens_shading", "pdaf"});
    limit_set l;
    if (doc.contains("module_info")) {
        const std::string at = w + ".module_info";
        const json &m = object_of(doc["module_info"], at, {"module_ids", "lens_ids", "date"});
        if (m.contains("module_ids")) {
            l.module_ids = ids_of(m["module_ids"], at + ".module_ids");
        }
        if (m.contains("lens_ids")) {
            l.lens_ids = ids_of(m["lens_ids"], at + ".lens_ids");
        }
        if (m.contains("date")) {
            const json &d = object_of(m["date"], at + ".date", {"first", "last"});
            if (d.contains("first")) {
                l.date_first = date_of(d["first"], at + ".date.first");
            }
            if (d.contains("last")) {
                l.date_last = date_of(d["last"], at + ".date.last");
            }
        }
    }
    if (doc.contains("white_balance")) {
        const std::string at = w + ".white_balance";
        const json &wb = object_of(doc["white_balance"], at, {"golden_percent"});
        if (wb.contains("golden_percent")) {
            l.wb_golden_percent = number_of(wb["golden_percent"], at + ".golden_percent", 0);
        }
    }
    if (doc.contains("auto_focus")) {
        const std::string at = w + ".auto_focus";
        const json &af = object_of(doc["auto_focus"], at, {"macro_above_infinity", "stroke"});
        if (af.contains("macro_above_infinity")) {
            // Writing false has the same effect as leaving the key out.
            l.af_macro_above_infinity =
                bool_of(af["macro_above_infinity"], at + ".macro_above_infinity");
        }
        if (af.contains("stroke")) {
            l.af_stroke = range_of(af["stroke"], at + ".stroke");
        }
    }
    if (doc.contains("lens_shading")) {
        const std::string at = w + ".lens_shading";
        const json &lsc =
            object_of(doc["lens_shading"], at,
                      {"corner_to_centre", "left_right_percent", "top_bottom_percent"});
        if (lsc.contains("corner_to_centre")) {
            const std::string c = at + ".corner_to_centre";
            const json &ch = object_of(lsc["corner_to_centre"], c, {"r", "gr", "gb", "b"});
            for (size_t i = 0; i < hostemu::LSC_CHANNEL_COUNT; ++i) {
                // The array follows the order of LSC_CHANNEL_NAMES, which check uses again to pair
                // limits with channels. A channel's name must also be among the keys allowed
                // above, or its limit cannot be given.
                const char *name = hostemu::LSC_CHANNEL_NAMES[i];
                if (ch.contains(name)) {
                    l.lsc_corner_to_centre[i] = range_of(ch[name], c + "." + name);
                }
            }
        }
        if (lsc.contains("left_right_percent")) {
            l.lsc_left_right_percent =
                number_of(lsc["left_right_percent"], at + ".left_right_percent", 0);
        }
        if (lsc.contains("top_bottom_percent")) {
            l.lsc_top_bottom_percent =
                number_of(lsc["top_bottom_percent"], at + ".top_bottom_percent", 0);
        }
    }
    if (doc.contains("pdaf")) {
        const std::string at = w + ".pdaf";
        const json &p = object_of(doc["pdaf"], at, {"gain"});
        if (p.contains("gain")) {
            l.pdaf_gain = range_of(p["gain"], at + ".gain");
        }
    }
    return l;
}

constexpr size_t LIMITS_SIZE_LIMIT = 4 * 1024 * 1024;

limit_set read_limits(const std::string &path)
{
    // A limits file is a few kilobytes; a dump's bound would cut it short.
    const tool::bounded_bytes file = tool::read_bounded(path, LIMITS_SIZE_LIMIT, "limits file");
    // Tested before parsing, so that a file over the bound is reported by its size and not as
    // broken JSON.
    if (file.more) {
        throw tool::input_error(path + ": larger than " + std::to_string(LIMITS_SIZE_LIMIT) +
                                " bytes, too large for a limits file");
    }
    json doc;
    try {
        doc = json::parse(file.bytes.begin(), file.bytes.end());
    } catch (const json::parse_error &e) {
        throw tool::input_error(path + ": not JSON: " + e.what());
    }
    // Keys are named from the top: "limits.json: auto_focus.strok: unknown key".
    try {
        // With an empty name for the top, messages start with "." for a key, or with ": " when the
        // document itself is not an object.
        return parse_limits(doc, "");
    } catch (const tool::input_error &e) {
        const std::string what = e.what();
        // Drops that leading mark: ".auto_focus.stroke: min above max" loses one character, ":
        // expected an object" loses two, and the file's path goes in front.
        const size_t skip = what.starts_with(".") ? 1 : what.starts_with(": ") ? 2 : 0;
        throw tool::input_error(path + ": " + what.substr(skip));
    }
}

outcome check(const limit_set &l, const lot::module_values &v)
{
    outcome out;
    checker c{out};
    if (l.module_ids) {
        c.one_of("module_info.module_id", v.module_decoded, v.module_id, *l.module_ids);
    }
    if (l.lens_ids) {
        c.one_of("module_info.lens_id", v.module_decoded, v.lens_id, *l.lens_ids);
    }
    if (l.date_first || l.date_last) {
        // The module's year counts from 2000, so year 24, month 3, day 7 gives 20240307, in the
        // same form as the limits. It is computed even for a block that was not decoded, but
        // compared only after the flag is tested.
        const long date = (2000L + v.year) * 10000 + v.month * 100L + v.day;
        std::string allowed;
        if (l.date_first && l.date_last) {
            allowed = date_text(*l.date_first) + ".." + date_text(*l.date_last);
        } else {
            allowed = l.date_first ? "from " + date_text(*l.date_first)
                                   : "until " + date_text(*l.date_last);
        }
        if (!v.module_decoded) {
            // Reported without the date, since its fields mean nothing when the block was not
            // decoded.
            c.not_decoded("module_info.date", allowed);
        } else if ((l.date_first && date < *l.date_first) || (l.date_last && date > *l.date_last)) {
            c.broke("module_info.date", lot::readable_date(v.year, v.month, v.day), allowed);
        }
    }
    if (l.wb_golden_percent) {
        // One limit makes two rules, so a module can break either or both.
        c.percent("white_balance.r_gr_golden", v.wb_decoded, percent_off(v.r_gr, v.golden_r_gr),
                  *l.wb_golden_percent);
        c.percent("white_balance.b_gb_golden", v.wb_decoded, percent_off(v.b_gb, v.golden_b_gr),
                  *l.wb_golden_percent);
    }
    if (l.af_macro_above_infinity) {
        const std::string allowed = "macro above infinity";
        if (!v.af_decoded) {
            c.not_decoded("auto_focus.macro_above_infinity", allowed);
        } else if (v.af_macro <= v.af_infinity) {
            c.broke("auto_focus.macro_above_infinity",
                    "macro " + std::to_string(v.af_macro) + ", infinity " +
                        std::to_string(v.af_infinity),
                    allowed);
        }
    }
    if (l.af_stroke) {
        c.in_range("auto_focus.stroke", v.af_decoded, v.af_stroke(), *l.af_stroke);
    }
    // The corner limit is set channel by channel, while the two percent limits are shared by the
    // channels. The channel is part of the rule's name, as in "lens_shading.gr.left_right", so the
    // summary counts the channels apart.
    for (size_t i = 0; i < hostemu::LSC_CHANNEL_COUNT; ++i) {
        const std::string ch = std::string("lens_shading.") + hostemu::LSC_CHANNEL_NAMES[i];
        if (l.lsc_corner_to_centre[i]) {
            c.in_range(ch + ".corner_to_centre", v.lsc_decoded, v.lsc[i].corner_to_centre,
                       *l.lsc_corner_to_centre[i]);
        }
        if (l.lsc_left_right_percent) {
            c.percent(ch + ".left_right", v.lsc_decoded, v.lsc[i].left_right_percent,
                      *l.lsc_left_right_percent);
        }
        if (l.lsc_top_bottom_percent) {
            c.percent(ch + ".top_bottom", v.lsc_decoded, v.lsc[i].top_bottom_percent,
                      *l.lsc_top_bottom_percent);
        }
    }
    if (l.pdaf_gain) {
        const range &r = *l.pdaf_gain;
        if (!v.pdaf_decoded) {
            // Testing the smallest and the largest gain is enough: when both lie within the range,
            // so does every gain between them.
            c.not_decoded("pdaf.gain", range_text(r));
        } else if (!within(r, v.pdaf_gain_min) || !within(r, v.pdaf_gain_max)) {
            c.broke("pdaf.gain",
                    std::to_string(v.pdaf_gain_min) + ".." + std::to_string(v.pdaf_gain_max),
                    range_text(r));
        }
    }
    return out;
}

std::string broken_text(const outcome &o)
{
    std::string text;
    for (const broken_rule &b : o.broken) {
        if (!text.empty()) {
            text += "; ";
        }
        // Gives, for instance, "auto_focus.stroke 120 (at least 150)".
        text += b.rule + " " + b.value + " (" + b.limit + ")";
    }
    return text;
}

json outcome_json(const outcome &o)
{
    // Made an array from the start, because a default json value would be written as null when no
    // rule is broken.
    json broken = json::array();
    for (const broken_rule &b : o.broken) {
        broken.push_back({{"rule", b.rule}, {"value", b.value}, {"limit", b.limit}});
    }
    return {{"verdict", o.passed() ? "pass" : "fail"}, {"broken_rules", broken}};
}

} // namespace limits
