// The numbers of a step's lines, each field's elements found among them in the table's
// order, and the places where the device's lines logged other numbers.
#include "capture/block_values.h"

#include <cmath>
#include <optional>

#include "capture/library_text.h"

namespace capture {
namespace {

constexpr double DECIMAL_BASE = 10.0;

std::string_view body_of(std::string_view text)
{
    const std::optional<library_text> parts = split_library_text(text);
    return parts ? parts->body : text;
}

// The element as a number, for the kinds of value a line logs; nothing for texts and
// yes-or-no values.
std::optional<double> number_of(const hostemu::field_value &v)
{
    switch (v.type) {
    case hostemu::field_type::u8:
    case hostemu::field_type::u16:
    case hostemu::field_type::s16:
    case hostemu::field_type::integer:
        return static_cast<double>(v.integer);
    case hostemu::field_type::f32:
        return static_cast<double>(v.single);
    default:
        break;
    }
    return std::nullopt;
}

// The number as logged stands for the value: the same within half its last digit.
bool logs_value(const logged_number &t, double value)
{
    if (t.hex || t.decimals == 0) {
        return t.value == value;
    }
    const double half = 0.5 * std::pow(DECIMAL_BASE, -t.decimals);
    return std::fabs(t.value - value) <= half * (1 + 1e-9);
}

// The field element each number of the step's lines logs, where one does.
struct placed_element {
    const hostemu::dump_field *field = nullptr;
    size_t element = 0;
};

bool is_logged_field(const hostemu::dump_field &f)
{
    return f.role == hostemu::field_role::value && hostemu::is_stored(f);
}

} // namespace

std::vector<value_difference> value_differences(const hostemu::block_layout &block,
                                                std::span<const std::string_view> step_lines,
                                                std::span<const changed_pair> changed,
                                                const hostemu::dump_sources &workstation)
{
    // Every number of the step's lines in order, and where each line's first one is.
    std::vector<logged_number> numbers;
    std::vector<size_t> first_number;
    for (const std::string_view line : step_lines) {
        first_number.push_back(numbers.size());
        const std::vector<logged_number> of_line = logged_numbers(body_of(line));
        numbers.insert(numbers.end(), of_line.begin(), of_line.end());
    }
    // Each element to the first free number after the last one placed that logs it, else
    // to the first free one before: the steps log most fields in the table's order.
    std::vector<placed_element> placed(numbers.size());
    size_t next = 0;
    for (const hostemu::dump_field &f : hostemu::fields_of(block)) {
        if (!is_logged_field(f)) {
            continue;
        }
        for (size_t e = 0; e < f.count; ++e) {
            const std::optional<double> value =
                number_of(hostemu::decoded_element(f, workstation, e));
            if (!value) {
                break;
            }
            const auto free_match = [&](size_t j) {
                return placed[j].field == nullptr && logs_value(numbers[j], *value);
            };
            std::optional<size_t> found;
            for (size_t j = next; j < numbers.size() && !found; ++j) {
                found = free_match(j) ? std::optional<size_t>(j) : std::nullopt;
            }
            for (size_t j = 0; j < next && j < numbers.size() && !found; ++j) {
                found = free_match(j) ? std::optional<size_t>(j) : std::nullopt;
            }
            if (found) {
                placed[*found] = {&f, e};
                next = *found + 1;
            }
        }
    }
    std::vector<value_difference> out;
    const auto add = [&out](const placed_element &p, const logged_number &d,
                            const logged_number &w) {
        for (value_difference &v : out) {
            if (v.field == p.field) {
                ++v.elements_differing;
                return;
            }
        }
        out.push_back({p.field, p.element, 1, std::string(d.text), std::string(w.text)});
    };
    for (const changed_pair &c : changed) {
        const std::string_view w_text = body_of(step_lines[c.workstation]);
        const std::string_view d_text = body_of(c.device);
        const std::vector<logged_number> w = logged_numbers(w_text);
        const std::vector<logged_number> d = logged_numbers(d_text);
        if (w.size() != d.size() || numbers_aside(w_text, w) != numbers_aside(d_text, d)) {
            continue;
        }
        for (size_t k = 0; k < w.size(); ++k) {
            const placed_element &p = placed[first_number[c.workstation] + k];
            if (p.field != nullptr && d[k].text != w[k].text) {
                add(p, d[k], w[k]);
            }
        }
    }
    // In the table's order.
    std::vector<value_difference> ordered;
    for (const hostemu::dump_field &f : hostemu::fields_of(block)) {
        for (const value_difference &v : out) {
            if (v.field == &f) {
                ordered.push_back(v);
            }
        }
    }
    return ordered;
}

std::string value_difference_text(const value_difference &d)
{
    const std::string values = "device " + d.device + ", workstation " + d.workstation;
    if (d.field->count == 1) {
        return std::string(d.field->name) + " " + values;
    }
    const bool mesh = hostemu::is_mesh(*d.field);
    const std::string noun = mesh ? "cell" : "element";
    const std::string where = mesh ? "row " + std::to_string(d.element / hostemu::MESH_COLS + 1) +
                                         ", column " +
                                         std::to_string(d.element % hostemu::MESH_COLS + 1)
                                   : noun + " " + std::to_string(d.element + 1);
    return std::string(d.field->name) + ": " + std::to_string(d.elements_differing) + " " + noun +
           (d.elements_differing == 1 ? "" : "s") + " differ" +
           (d.elements_differing == 1 ? "s" : "") + ", the first at " + where + ": " + values;
}

} // namespace capture
