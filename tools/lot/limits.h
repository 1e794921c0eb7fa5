// Limits on the decoded values of a module: a JSON file of named rules, each optional,
// and the check of a judged module against them: the rules it broke, each with the
// value that broke it. The rules name the fields they check; their names and the
// limits file's keys follow the field table. A rule is armed once, when the file is
// read (its fields found, what it allows put into words), so that checking a module
// reads its values and compares, and puts only a broken rule into words.
#ifndef ZORBEL_OTP_LOT_LIMITS_H
#define ZORBEL_OTP_LOT_LIMITS_H

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "fields/json_writer.h"
#include "reference_fields.h"
#include "run/judged.h"

namespace lot {

// Both ends included; an end left out does not limit.
struct range {
    std::optional<double> min;
    std::optional<double> max;
};

// How a key of the limits file is given.
enum class setting_kind {
    values,      // a list of the values allowed, whole numbers within the field's range
    dates,       // {"first", "last"}, YYYY-MM-DD dates that exist, both ends included
    percent,     // a number of at least 0
    flag,        // true or false
    range,       // {"min", "max"}
    mesh_ranges, // {"<mesh>": {"min", "max"}} for the meshes of the section's block
    size,        // {"width", "height"}, whole numbers within the fields' range
};

// What an armed rule tests.
enum class rule_test {
    one_of,               // field: a value of the list
    dates,                // the module's date exists and lies within first..last
    golden_percent,       // field against other (the golden sample's) within number %
    range,                // field within limits
    figure_range,         // a figure of the mesh field within limits
    figure_at_most,       // a figure of the mesh field at most number %
    macro_above_infinity, // field (macro) above other (infinity)
    gain_range,           // every cell of the mesh fields field and other within limits
    size,                 // field (width) and other (height) are width x height
    required,             // the block is valid
};

// One key of the limits file: the block section it sits in, its name, how it is given.
struct rule_key {
    const char *section; // a block's key
    const char *key;
    setting_kind kind;
};
// Every key, in the order the rules are checked.
std::span<const rule_key> rule_keys();

// A rule of a limits file, ready to be checked: what it reads and what it allows.
// nlohmann::json's moves do not throw; its assignment, taking a value, hides that from
// the check.
// NOLINTNEXTLINE(bugprone-exception-escape)
struct armed_rule {
    std::string name; // in every output: "<block>.<field>", a mesh's "<block>.<mesh>.<figure>"
    rule_test test = rule_test::range;
    size_t block = 0;                           // whose verdict decides "decoded"
    const hostemu::dump_field *field = nullptr; // the value it checks
    const hostemu::dump_field *other = nullptr; // the second field the test names, if any
    size_t figure = 0;                          // in hostemu::mesh_statistics()
    // Figure and gain tests: field's and other's places in hostemu::mesh_fields(), found
    // once when the rule is armed rather than for every module.
    size_t mesh = 0;
    size_t other_mesh = 0;
    std::array<const hostemu::dump_field *, 3> date_parts{}; // dates: year, month, day
    range limits;
    double number = 0;         // a percentage
    std::vector<long> values;  // one_of; size: width, height
    std::optional<long> first; // dates, yyyymmdd
    std::optional<long> last;
    nlohmann::json limit = nullptr; // what the rule allows: {"min", "max"}, {"one_of"}, ...
    std::string allowed;            // the same in words: "300..600", "one of 0x22", "at most 5%"
};

// What the value that broke a rule is, and so its JSON (put_limits_json).
enum class rule_value_kind {
    not_decoded, // its block was not decoded: null
    integer,     // integers[0]
    number,      // numbers[0]
    text,        // text
    integers,    // {names[0]: integers[0], names[1]: integers[1]}
    numbers,     // {names[0]: numbers[0], names[1]: numbers[1]}
};

// The value that broke a rule as the check found it, put into JSON only where a JSON
// line is written.
struct rule_value {
    rule_value_kind type = rule_value_kind::not_decoded;
    std::array<const char *, 2> names{}; // the members' names: constant texts
    std::array<int64_t, 2> integers{};
    std::array<double, 2> numbers{};
    std::string text;
};

// A rule of a limits file that the module broke, with the value that broke it. What the
// rule allows is the armed rule's own, which lives as long as the limits read: pointed
// at, not copied for every module that breaks it.
struct broken_rule {
    std::string rule;              // "<block>.<field>" of the field it checks, or its own
    rule_value value;              // a number, a text, two named numbers, or not decoded
    const nlohmann::json *limit{}; // what the rule allows: {"min", "max"}, {"one_of"}, ...
    std::string text;              // "<rule> <value> (<limit>)"
    std::string value_text;        // "<value>" of text
    std::string_view allowed;      // "<limit>" of text
};

struct limits_outcome {
    std::vector<broken_rule> broken; // in the order the rules are checked; empty: pass
    bool passed() const { return broken.empty(); }
};

// One key of the limits file as read.
struct setting {
    std::vector<long> values;  // values: the list; size: width, height
    std::optional<long> first; // dates, yyyymmdd
    std::optional<long> last;
    double number = 0;                                                      // percent
    bool on = false;                                                        // flag
    range limits;                                                           // range
    std::vector<std::pair<const hostemu::dump_field *, range>> mesh_limits; // mesh_ranges
};

struct limit_set {
    std::vector<armed_rule> rules; // in the order they are checked
    std::string path;              // of the file read; empty when parsed from a document
    std::string text;              // the file as read, for a run that keeps it
    // The rule of that name; nullptr when the file does not give it.
    const armed_rule *find(std::string_view name) const;
};

// The field whose values a values or size key allows (a size: its width's); nullptr for
// the other kinds.
const hostemu::dump_field *key_field(const rule_key &k);
// Adds the rules a key of the file arms, in the order they are checked.
void arm(const rule_key &k, const setting &s, limit_set &out);

// Reads a limits file; cli::input_error names the file, the key and the cause (an
// unknown key is an error).
limit_set read_limits(const std::string &path);
limit_set parse_limits(const nlohmann::json &doc);

limits_outcome check_limits(const limit_set &limits, const run::judged_dump &d);
// {"broken_rules": [{"limit", "rule", "text", "value"}], "verdict": "pass" or "fail"}, its
// members by key as every JSON object of the tool.
void put_limits_json(fields::json_writer &w, const limits_outcome &o);

} // namespace lot

#endif
