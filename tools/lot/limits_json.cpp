// The JSON of what a module's check against the limits found: each broken rule with the
// value that broke it and what the rule allows.
#include "lot/limits.h"

namespace lot {
namespace {

using nlohmann::json;

// A broken rule's value: a whole number, a number, a text, an object of two numbers, or
// null when its block was not decoded.
json rule_value_json(const rule_value &v)
{
    switch (v.type) {
    case rule_value_kind::not_decoded:
        return nullptr;
    case rule_value_kind::integer:
        return v.integers[0];
    case rule_value_kind::number:
        return v.numbers[0];
    case rule_value_kind::text:
        return v.text;
    case rule_value_kind::integers:
        return {{v.names[0], v.integers[0]}, {v.names[1], v.integers[1]}};
    case rule_value_kind::numbers:
        return {{v.names[0], v.numbers[0]}, {v.names[1], v.numbers[1]}};
    }
    return nullptr;
}

} // namespace

json limits_json(const limits_outcome &o)
{
    json broken = json::array();
    for (const broken_rule &b : o.broken) {
        broken.push_back({{"rule", b.rule},
                          {"value", rule_value_json(b.value)},
                          {"limit", *b.limit},
                          {"text", b.text}});
    }
    return {{"verdict", o.passed() ? "pass" : "fail"}, {"broken_rules", broken}};
}

} // namespace lot
