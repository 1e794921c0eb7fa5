// Limits on the decoded values of a module, read from a JSON file of named rules, and
// the check of one module against them: pass, or the rules it broke with the values
// that broke them.
#ifndef ZORBEL_OTP_LIMITS_H
#define ZORBEL_OTP_LIMITS_H

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lot_values.h"
#include "reference_layout.h"

namespace limits {

// Both ends included; an end left out does not limit.
struct range {
    std::optional<double> min;
    std::optional<double> max;
};

struct limit_set {
    std::optional<double> wb_golden_percent; // module R/Gr and B/Gb against golden R/Gr, B/Gr
    bool af_macro_above_infinity = false;
    std::optional<range> af_stroke; // macro - infinity
    std::array<std::optional<range>, hostemu::LSC_CHANNEL_COUNT> lsc_corner_to_centre;
    std::optional<double> lsc_left_right_percent;
    std::optional<double> lsc_top_bottom_percent;
    std::optional<range> pdaf_gain; // every cell of both gain maps
    std::optional<long> date_first; // yyyymmdd
    std::optional<long> date_last;
    std::optional<std::vector<long>> module_ids;
    std::optional<std::vector<long>> lens_ids;
};

// Reads a limits file; tool::input_error names the file, the key and the cause (an
// unknown key is an error).
limit_set read_limits(const std::string &path);
limit_set parse_limits(const nlohmann::json &doc, const std::string &where);

struct broken_rule {
    std::string rule;  // its name, e.g. "auto_focus.stroke"
    std::string value; // what the module had, "not decoded" when the block was not valid
    std::string limit; // what the rule allows
};

struct outcome {
    std::vector<broken_rule> broken; // in the order the rules are checked; empty: pass
    bool passed() const { return broken.empty(); }
};

outcome check(const limit_set &limits, const lot::module_values &values);

// "rule value (limit)" joined with "; ".
std::string broken_text(const outcome &o);
nlohmann::json outcome_json(const outcome &o);

} // namespace limits

#endif
