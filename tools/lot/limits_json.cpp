// The JSON of what a module's check against the limits found: each broken rule with the
// value that broke it and what the rule allows.
#include <string_view>

#include "lot/limits.h"

namespace lot {
namespace {

using fields::json_writer;

// Two named values as an object, its members by key.
template <typename T>
void put_pair(json_writer &w, const std::array<const char *, 2> &names,
              const std::array<T, 2> &values, void (json_writer::*put)(T))
{
    const size_t first = std::string_view(names[0]) < std::string_view(names[1]) ? 0 : 1;
    w.open_object();
    w.put_key(names[first]);
    (w.*put)(values[first]);
    w.put_key(names[1 - first]);
    (w.*put)(values[1 - first]);
    w.close_object();
}

// A broken rule's value: a whole number, a number, a text, an object of two numbers, or
// null when its block was not decoded.
void put_rule_value(json_writer &w, const rule_value &v)
{
    switch (v.type) {
    case rule_value_kind::not_decoded:
        w.put_null();
        return;
    case rule_value_kind::integer:
        w.put_integer(v.integers[0]);
        return;
    case rule_value_kind::number:
        w.put_number(v.numbers[0]);
        return;
    case rule_value_kind::text:
        w.put_string(v.text);
        return;
    case rule_value_kind::integers:
        put_pair(w, v.names, v.integers, &json_writer::put_integer);
        return;
    case rule_value_kind::numbers:
        put_pair(w, v.names, v.numbers, &json_writer::put_number);
        return;
    }
    w.put_null();
}

} // namespace

void put_limits_json(json_writer &w, const limits_outcome &o)
{
    w.open_object();
    w.put_key("broken_rules");
    w.open_array();
    for (const broken_rule &b : o.broken) {
        w.open_object();
        w.put_key("limit");
        w.put_json(*b.limit);
        w.put_key("rule");
        w.put_string(b.rule);
        w.put_key("text");
        w.put_string(b.text);
        w.put_key("value");
        put_rule_value(w, b.value);
        w.close_object();
    }
    w.close_array();
    w.put_key("verdict");
    w.put_string(o.passed() ? "pass" : "fail");
    w.close_object();
}

} // namespace lot
