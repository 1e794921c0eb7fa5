// Limits on the decoded values of a module: a JSON file of named rules, each optional,
// and the check of a judged module against them: the rules it broke, each with the
// value that broke it. The rules name the fields they check; their names and the
// limits file's keys follow the field table.
#ifndef ZORBEL_OTP_LOT_LIMITS_H
#define ZORBEL_OTP_LOT_LIMITS_H

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "reference_fields.h"
#include "run/judged.h"

namespace lot {

// Both ends included; an end left out does not limit.
struct range {
    std::optional<double> min;
    std::optional<double> max;
};

// How a rule's key in the limits file is given.
enum class setting_kind {
    ids,         // a list of ids 0..255
    dates,       // {"first", "last"}, YYYY-MM-DD, both ends included
    percent,     // a number of at least 0
    flag,        // true or false
    range,       // {"min", "max"}
    mesh_ranges, // {"<mesh>": {"min", "max"}} for the meshes of the section's block
};

// One key of the limits file as read.
struct setting {
    std::vector<long> ids;
    std::optional<long> first; // yyyymmdd
    std::optional<long> last;
    double number = 0; // the percentage
    bool on = false;
    range limits;
    std::vector<std::pair<const hostemu::dump_field *, range>> mesh_limits;
};

// One rule: where the limits file gives it, and how it is given.
struct rule_key {
    const char *section; // a block's key
    const char *key;
    setting_kind kind;
};
// In the order the rules are checked.
std::span<const rule_key> rule_keys();

// A setting per rule key, in the order of rule_keys(); nullopt: not given.
struct limit_set {
    std::vector<std::optional<setting>> settings;
};

// Reads a limits file; cli::input_error names the file, the key and the cause (an
// unknown key is an error).
limit_set read_limits(const std::string &path);
limit_set parse_limits(const nlohmann::json &doc);

run::limits_outcome check_limits(const limit_set &limits, const run::judged_dump &d);

// What the lot's page draws, as the rules see it: the module's white-balance ratios over
// the golden sample's, the AF stroke, the lens-shading meshes.
struct charted_fields {
    const hostemu::dump_field &r_gr;
    const hostemu::dump_field &golden_r_gr;
    const hostemu::dump_field &b_gb;
    const hostemu::dump_field &golden_b_gr;
    const hostemu::dump_field &stroke;
};
const charted_fields &charted();
// R/Gr over golden R/Gr and B/Gb over golden B/Gr; nullopt when not decoded.
std::optional<std::pair<double, double>> white_balance_over_golden(const run::judged_dump &d);
std::optional<int64_t> af_stroke(const run::judged_dump &d);
std::vector<const hostemu::dump_field *> lens_shading_meshes();

} // namespace lot

#endif
