// Text and JSON of the fields' values.
#include "fields/values.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

#include "fields/decimal_text.h"

namespace fields {
namespace {

using hostemu::dump_field;
using hostemu::field_base;
using hostemu::field_type;
using hostemu::field_value;
using nlohmann::json;

constexpr size_t BLOB_BYTES_SHOWN = 16; // of a byte array in a line for people
static_assert(hostemu::FIELD_TEXT_SIZE <= NUMBER_TEXT_MAX);

std::string hex_bytes(std::span<const uint8_t> img, size_t first, size_t count)
{
    static const char DIGITS[] = "0123456789abcdef";
    std::string out;
    out.reserve(count * 2);
    for (size_t i = first; i < first + count; ++i) {
        out += DIGITS[img[i] >> 4];
        out += DIGITS[img[i] & 0xFu];
    }
    return out;
}

char *put_float(char *out, double v, field_base base)
{
    const std::string_view special = std::isnan(v)    ? "nan"
                                     : !std::isinf(v) ? ""
                                     : v > 0          ? "inf"
                                                      : "-inf";
    if (!special.empty()) {
        return std::copy(special.begin(), special.end(), out);
    }
    return base == field_base::decimal6 ? put_fixed6(out, v) : put_general9(out, v);
}

char *put_whole(char *out, int64_t v, field_base base)
{
    return base == field_base::hex ? put_hex(out, static_cast<uint64_t>(v)) : put_integer(out, v);
}

void append_float(std::string &out, double v, field_base base)
{
    char text[NUMBER_TEXT_MAX];
    out.append(text, static_cast<size_t>(put_float(text, v, base) - text));
}

void append_whole(std::string &out, int64_t v, field_base base)
{
    char text[NUMBER_TEXT_MAX];
    out.append(text, static_cast<size_t>(put_whole(text, v, base) - text));
}

std::string float_text(double v, field_base base)
{
    std::string out;
    append_float(out, v, base);
    return out;
}

std::string integer_text(int64_t v, field_base base)
{
    std::string out;
    append_whole(out, v, base);
    return out;
}

// The whole-number elements of an array field: decoded, or as stored.
json integer_list(const dump_field &f, const hostemu::dump_sources *src,
                  std::span<const uint8_t> img)
{
    std::vector<int64_t> values;
    values.reserve(f.count);
    for (size_t i = 0; i < f.count; ++i) {
        values.push_back(src != nullptr ? hostemu::decoded_element(f, *src, i).integer
                                        : hostemu::stored_element(f, img, i));
    }
    return values;
}

json stored_scalar_json(const dump_field &f, std::span<const uint8_t> img)
{
    const int64_t stored = hostemu::stored_element(f, img);
    if (f.divisor != 1.0f) {
        return {{"word", stored}, {"ratio", float_json(static_cast<float>(stored) / f.divisor)}};
    }
    return stored + f.bias;
}

std::string stored_scalar_text(const dump_field &f, std::span<const uint8_t> img)
{
    const int64_t stored = hostemu::stored_element(f, img);
    if (f.divisor != 1.0f) {
        return integer_text(stored, field_base::decimal) + " (" +
               float_text(static_cast<double>(static_cast<float>(stored) / f.divisor), f.base) +
               ")";
    }
    return integer_text(stored + f.bias, f.base);
}

std::string stored_array_text(const dump_field &f, std::span<const uint8_t> img)
{
    if (hostemu::is_mesh(f)) {
        std::string text(1, '(');
        text += mesh_text(hostemu::stored_mesh(f, img));
        return text + ")";
    }
    if (f.image_type == field_type::u8) {
        return "starts " + hex_bytes(img, f.image_offset, BLOB_BYTES_SHOWN);
    }
    return integer_text(static_cast<int64_t>(f.count), field_base::decimal) + " values";
}

} // namespace

char *put_value(char *out, const field_value &v, field_base base)
{
    switch (v.type) {
    case field_type::f32:
        return put_float(out, static_cast<double>(v.single), base);
    case field_type::text: {
        const std::string_view text(v.text.data());
        return std::copy(text.begin(), text.end(), out);
    }
    case field_type::boolean: {
        const std::string_view text = v.yes ? "yes" : "no";
        return std::copy(text.begin(), text.end(), out);
    }
    case field_type::none:
        return out;
    default:
        break;
    }
    return put_whole(out, v.integer, base);
}

char *put_number(char *out, double v, field_base base)
{
    return put_float(out, v, base);
}

void append_value(std::string &out, const field_value &v, field_base base)
{
    char text[NUMBER_TEXT_MAX];
    out.append(text, static_cast<size_t>(put_value(text, v, base) - text));
}

void append_number(std::string &out, double v, field_base base)
{
    append_float(out, v, base);
}

std::string value_text(const field_value &v, field_base base)
{
    std::string out;
    append_value(out, v, base);
    return out;
}

std::string number_text(double v, field_base base)
{
    return float_text(v, base);
}

std::string decoded_text(const dump_field &f, const hostemu::dump_sources &src)
{
    return value_text(hostemu::decoded_element(f, src), f.base);
}

std::string figure_text(const hostemu::mesh_statistic &s, double v)
{
    return number_text(v, s.base) + (std::string_view(s.unit) == "%" ? "%" : "");
}

json float_json(float f)
{
    char bits[16];
    std::snprintf(bits, sizeof bits, "0x%08x", std::bit_cast<uint32_t>(f));
    json out = json::object();
    if (std::isfinite(f)) {
        out["value"] = static_cast<double>(f);
    } else {
        out["value"] = std::isnan(f) ? "nan" : (f > 0 ? "inf" : "-inf");
    }
    out["bits"] = bits;
    return out;
}

json value_json(const field_value &v)
{
    switch (v.type) {
    case field_type::f32:
        return float_json(v.single);
    case field_type::text:
        return v.text.data();
    case field_type::boolean:
        return v.yes;
    case field_type::none:
        return nullptr;
    default:
        break;
    }
    return v.integer;
}

json mesh_json(const hostemu::mesh_cells &cells, bool with_cells)
{
    json out = json::object();
    const hostemu::mesh_summary summary = hostemu::summary_of(cells);
    for (const hostemu::mesh_statistic &s : hostemu::mesh_statistics()) {
        out[s.name] = s.compute(summary);
    }
    if (with_cells) {
        out["cells"] = cells;
    }
    return out;
}

std::string mesh_text(const hostemu::mesh_cells &cells)
{
    std::string out;
    const hostemu::mesh_summary summary = hostemu::summary_of(cells);
    for (const hostemu::mesh_statistic &s : hostemu::mesh_statistics()) {
        out += (out.empty() ? "" : ", ") + std::string(s.label) + " " +
               figure_text(s, s.compute(summary));
    }
    return out;
}

bool block_shows(const hostemu::block_layout &b, unsigned shown)
{
    return std::ranges::any_of(hostemu::fields_of(b),
                               [&](const dump_field &f) { return (f.shown & shown) != 0; });
}

json &member_of(json &object, const dump_field &f)
{
    json *at = &object;
    std::string_view rest = f.name;
    for (size_t dot = rest.find('.'); dot != std::string_view::npos; dot = rest.find('.')) {
        at = &(*at)[std::string(rest.substr(0, dot))];
        rest.remove_prefix(dot + 1);
    }
    return (*at)[std::string(rest)];
}

json decoded_json(const hostemu::block_layout &b, const hostemu::dump_sources &src,
                  bool with_arrays)
{
    json out = json::object();
    for (const dump_field &f : hostemu::fields_of(b)) {
        if ((f.shown & hostemu::SHOWN_JSON) == 0) {
            continue;
        }
        if (hostemu::is_mesh(f)) {
            member_of(out, f) = mesh_json(hostemu::decoded_mesh(f, src), with_arrays);
        } else if (f.count > 1) {
            if (with_arrays) {
                member_of(out, f) = integer_list(f, &src, {});
            }
        } else {
            member_of(out, f) = value_json(hostemu::decoded_element(f, src));
        }
    }
    return out;
}

json stored_json(const hostemu::block_layout &b, std::span<const uint8_t> img, bool with_arrays)
{
    json out = json::object();
    for (const dump_field &f : hostemu::fields_of(b)) {
        if (!hostemu::is_stored(f) || f.role != hostemu::field_role::value) {
            continue;
        }
        if (f.count == 1) {
            member_of(out, f) = stored_scalar_json(f, img);
        } else if (hostemu::is_mesh(f)) {
            member_of(out, f) = mesh_json(hostemu::stored_mesh(f, img), with_arrays);
        } else if (with_arrays && f.image_type == field_type::u8) {
            member_of(out, f) = hex_bytes(img, f.image_offset, f.count);
        } else if (with_arrays) {
            member_of(out, f) = integer_list(f, nullptr, img);
        }
    }
    return out;
}

std::string stored_line(const hostemu::block_layout &b, std::span<const uint8_t> img)
{
    std::string out;
    for (const dump_field &f : hostemu::fields_of(b)) {
        if (!hostemu::is_stored(f) || f.role != hostemu::field_role::value) {
            continue;
        }
        out += (out.empty() ? "" : ", ") + std::string(f.label) + " " +
               (f.count == 1 ? stored_scalar_text(f, img) : stored_array_text(f, img));
    }
    return out;
}

} // namespace fields
