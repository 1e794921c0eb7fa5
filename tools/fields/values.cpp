// Text and JSON of the fields' values.
#include "fields/values.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "fields/decimal_text.h"

namespace fields {
namespace {

using hostemu::dump_field;
using hostemu::field_base;
using hostemu::field_type;
using hostemu::field_value;

constexpr size_t BLOB_BYTES_SHOWN = 16; // of a byte array in a line for people
// The put_value writers copy a field's text without checking a limit, into buffers of
// NUMBER_TEXT_MAX bytes such as append_value's. This keeps the longest text a field can hold
// within them.
static_assert(hostemu::FIELD_TEXT_SIZE <= NUMBER_TEXT_MAX);
constexpr char HEX_DIGITS[] = "0123456789abcdef";
constexpr size_t FLOAT_BITS_DIGITS = 8;                        // "0x3f800000"
constexpr size_t FLOAT_BITS_TEXT_SIZE = 2 + FLOAT_BITS_DIGITS; // with the "0x"

// Two lowercase digits per byte, the high half first and nothing between bytes: 0x0a 0xff gives
// "0aff". The span's index is not checked, so first + count must lie within img.
std::string hex_bytes(std::span<const uint8_t> img, size_t first, size_t count)
{
    std::string out;
    out.reserve(count * 2);
    for (size_t i = first; i < first + count; ++i) {
        out += HEX_DIGITS[img[i] >> 4];
        out += HEX_DIGITS[img[i] & 0xFu];
    }
    return out;
}

// The members of a mesh's object by key, as the JSON orders them: the figures' names
// and "cells".
constexpr size_t CELLS_MEMBER = hostemu::MESH_STATISTIC_COUNT; // in place of a figure
struct mesh_member {
    std::string_view name;
    // Kept beside the name so that sorting by name does not lose the figure's place in the
    // statistics table.
    size_t figure; // in hostemu::mesh_statistics(); CELLS_MEMBER for the cells
};

const std::vector<mesh_member> &mesh_members()
{
    // Built at the first call and kept for the rest of the run. The names are views, so the
    // characters behind the statistics' names must last as long.
    static const std::vector<mesh_member> members = [] {
        std::vector<mesh_member> out{{"cells", CELLS_MEMBER}};
        const std::span<const hostemu::mesh_statistic> stats = hostemu::mesh_statistics();
        for (size_t i = 0; i < stats.size(); ++i) {
            out.push_back({stats[i].name, i});
        }
        // put_mesh_json hands these names to put_key, which asserts that each comes after the one
        // before; "cells" therefore has to be sorted in among the figures.
        std::ranges::sort(out, {}, &mesh_member::name);
        return out;
    }();
    return members;
}

// A block's members as its JSON object holds them, by name at every level: a field's
// value, or an object of members where a dot nests names ("pdccc.q_format").
struct member_node {
    std::string name;
    // Points into the field table and owns nothing, so the table's entries must outlive the tree.
    const dump_field *field = nullptr; // null: an object
    std::vector<member_node> members;  // by name
};

// The field at its place under root, each level's members kept by name.
void place_member(member_node &root, const dump_field &f)
{
    // For "pdccc.q_format" the first round finds or makes the object "pdccc" and steps into it,
    // and the second makes "q_format" there and gives it the field. A later name starting with
    // "pdccc." reuses the same object.
    member_node *at = &root;
    std::string_view rest = f.name;
    while (true) {
        // Without a dot left this is npos, and substr then takes the whole rest: the last part,
        // which names the value itself.
        const size_t dot = rest.find('.');
        const std::string_view name = rest.substr(0, dot);
        std::vector<member_node> &members = at->members;
        // Gives either the member of that name or the place where inserting it keeps the level
        // sorted, the order put_key demands when the tree is written.
        auto it = std::ranges::lower_bound(
            members, name, {}, [](const member_node &m) { return std::string_view(m.name); });
        // A name already there may only be an object that is being passed through. Ending on it
        // would put a value over an object or another value, and passing through a member that has
        // a field would nest members in a value; both throw.
        if (it == members.end() || it->name != name) {
            it = members.insert(it, member_node{std::string(name), nullptr, {}});
        } else if (dot == std::string_view::npos || it->field != nullptr) {
            throw std::logic_error(std::string("two fields at one place: ") + f.block + "." +
                                   f.name);
        }
        if (dot == std::string_view::npos) {
            it->field = &f;
            return;
        }
        // Stays valid through the next insert, which goes into this node's own members and not
        // into the vector that holds the node.
        at = &*it;
        rest.remove_prefix(dot + 1);
    }
}

// Which values a block's object holds: the decoded ones its JSON shows, or the ones
// its image stores; the arrays' (a mesh's figures aside) only with arrays.
enum class member_kind : uint8_t { decoded, stored };

bool holds(const dump_field &f, member_kind kind, bool with_arrays)
{
    const bool shown = kind == member_kind::decoded
                           ? (f.shown & hostemu::SHOWN_JSON) != 0
                           : hostemu::is_stored(f) && f.role == hostemu::field_role::value;
    // A mesh passes even without arrays because its figures are still written; only its cells are
    // then left out, by put_mesh_json.
    return shown && (f.count == 1 || hostemu::is_mesh(f) || with_arrays);
}

// Made once from the field table: per block, kind, and with arrays or without.
const member_node &block_members(const hostemu::block_layout &b, member_kind kind, bool with_arrays)
{
    constexpr size_t KINDS = 2;
    constexpr size_t ARRAY_CHOICES = 2;
    using block_trees = std::array<std::array<member_node, ARRAY_CHOICES>, KINDS>;
    // A throw from place_member leaves the static unmade, so the next call would try again. Once
    // made, the trees are neither changed nor resized, and the references returned stay good for
    // the rest of the run.
    static const std::vector<block_trees> trees = [] {
        std::vector<block_trees> out(hostemu::BLOCK_COUNT);
        for (const hostemu::block_layout &block : hostemu::blocks()) {
            for (const member_kind k : {member_kind::decoded, member_kind::stored}) {
                for (const bool arrays : {false, true}) {
                    member_node &root =
                        out[hostemu::block_index(block)][static_cast<size_t>(k)][arrays ? 1 : 0];
                    for (const dump_field &f : hostemu::fields_of(block)) {
                        if (holds(f, k, arrays)) {
                            // The tree keeps the address of f, so fields_of must give the table's
                            // lasting entries and not copies.
                            place_member(root, f);
                        }
                    }
                }
            }
        }
        return out;
    }();
    return trees[hostemu::block_index(b)][static_cast<size_t>(kind)][with_arrays ? 1 : 0];
}

// The object of node's members, each value by put_value.
// NOLINTNEXTLINE(misc-no-recursion): as deep as the fields' names nest, one or two levels
void put_members(json_writer &w, const member_node &node, const auto &put_value)
{
    w.open_object();
    for (const member_node &member : node.members) {
        // put_key keeps only a view until the value is written; the name lives in the static tree,
        // which outlasts that. After it, exactly one value must follow, so put_value has to write
        // one for every field it is given.
        w.put_key(member.name);
        if (member.field != nullptr) {
            put_value(*member.field);
        } else {
            put_members(w, member, put_value);
        }
    }
    w.close_object();
}

char *put_float(char *out, double v, field_base base)
{
    // put_fixed6 and put_general9 take finite values only, so the others are spelled out here. NaN
    // is tested first and loses its sign; an empty view means v is finite.
    const std::string_view special = std::isnan(v)    ? "nan"
                                     : !std::isinf(v) ? ""
                                     : v > 0          ? "inf"
                                                      : "-inf";
    if (!special.empty()) {
        return std::copy(special.begin(), special.end(), out);
    }
    // Every base but decimal6 takes nine significant digits, hex included: 0.5 is "0.500000" with
    // decimal6 and "0.5" otherwise.
    return base == field_base::decimal6 ? put_fixed6(out, v) : put_general9(out, v);
}

char *put_whole(char *out, int64_t v, field_base base)
{
    // A negative value in hex shows its 64-bit two's complement: -1 becomes "0xffffffffffffffff".
    return base == field_base::hex ? put_hex(out, static_cast<uint64_t>(v)) : put_integer(out, v);
}

void append_float(std::string &out, double v, field_base base)
{
    char text[NUMBER_TEXT_MAX];
    // The writers add no terminating null; the length is the end they return less the start.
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
void put_integer_list(json_writer &w, const dump_field &f, const hostemu::dump_sources *src,
                      std::span<const uint8_t> img)
{
    // src chooses the source: when given, the decoded elements are written and img is not read;
    // when null, the elements come from img. Only the integer of a decoded element is used,
    // whatever its type.
    w.open_array();
    for (size_t i = 0; i < f.count; ++i) {
        w.put_integer(src != nullptr ? hostemu::decoded_element(f, *src, i).integer
                                     : hostemu::stored_element(f, img, i));
    }
    w.close_array();
}

void put_stored_scalar_json(json_writer &w, const dump_field &f, std::span<const uint8_t> img)
{
    const int64_t stored = hostemu::stored_element(f, img);
    // With a divisor of 1 the value is the stored number plus the bias, as one integer: 3 stored
    // with a bias of 1 gives 4. With another divisor both the quotient and the raw number are
    // written, and the bias is not added.
    if (f.divisor == 1.0f) {
        w.put_integer(stored + f.bias);
        return;
    }
    w.open_object();
    w.put_key("ratio");
    // The division is done in single precision so that the bits shown are those of a float: 512
    // over a divisor of 1024 gives 0.5, bits 0x3f000000, beside the word 512. "ratio" comes before
    // "word" because keys go in ascending order.
    put_float_json(w, static_cast<float>(stored) / f.divisor);
    w.put_key("word");
    w.put_integer(stored);
    w.close_object();
}

std::string stored_scalar_text(const dump_field &f, std::span<const uint8_t> img)
{
    const int64_t stored = hostemu::stored_element(f, img);
    if (f.divisor != 1.0f) {
        // The stored number is in decimal whatever f.base is; the base shapes only the quotient,
        // as in "512 (0.5)". The quotient is taken in float, as in put_stored_scalar_json, and
        // widened only for printing.
        return integer_text(stored, field_base::decimal) + " (" +
               float_text(static_cast<double>(static_cast<float>(stored) / f.divisor), f.base) +
               ")";
    }
    return integer_text(stored + f.bias, f.base);
}

std::string stored_array_text(const dump_field &f, std::span<const uint8_t> img)
{
    // Tested before the element type, so that a mesh is always summed up by its figures.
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
    // Types without a case of their own are whole numbers and leave the switch for put_whole. The
    // base matters only to them and to floats; none writes nothing and returns out unchanged.
    switch (v.type) {
    case field_type::f32:
        return put_float(out, static_cast<double>(v.single), base);
    case field_type::text: {
        // Read up to the first null character, so the text must hold one.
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
    // Compared as a view, by characters and not by pointer. Only a percent sign is added; other
    // units are left out.
    return number_text(v, s.base) + (std::string_view(s.unit) == "%" ? "%" : "");
}

void put_float_json(json_writer &w, float f)
{
    const uint32_t bits = std::bit_cast<uint32_t>(f);
    std::array<char, FLOAT_BITS_TEXT_SIZE> text{'0', 'x'};
    for (size_t i = 0; i < FLOAT_BITS_DIGITS; ++i) {
        // Most significant digit first: i = 0 shifts by 28 and i = 7 by 0, so 1.0f gives
        // "0x3f800000". All eight digits are written, leading zeros too, which put_hex would drop.
        text[2 + i] = HEX_DIGITS[(bits >> (4 * (FLOAT_BITS_DIGITS - 1 - i))) & 0xFu];
    }
    w.open_object();
    w.put_key("bits");
    w.put_string(std::string_view(text.data(), text.size()));
    w.put_key("value");
    // put_number would turn an infinity or NaN into null; the strings keep which one it was. For a
    // finite value the widening to double is exact.
    if (std::isfinite(f)) {
        w.put_number(static_cast<double>(f));
    } else {
        w.put_string(std::isnan(f) ? "nan" : (f > 0 ? "inf" : "-inf"));
    }
    w.close_object();
}

void put_value_json(json_writer &w, const field_value &v)
{
    switch (v.type) {
    case field_type::f32:
        put_float_json(w, v.single);
        return;
    case field_type::text:
        w.put_string(v.text.data());
        return;
    case field_type::boolean:
        w.put_bool(v.yes);
        return;
    case field_type::none:
        w.put_null();
        return;
    default:
        break;
    }
    w.put_integer(v.integer);
}

void put_mesh_json(json_writer &w, const hostemu::mesh_figures &figures,
                   const hostemu::mesh_cells *cells)
{
    w.open_object();
    for (const mesh_member &m : mesh_members()) {
        // Left out before put_key, since a key once given must be followed by a value.
        if (m.figure == CELLS_MEMBER && cells == nullptr) {
            continue;
        }
        w.put_key(m.name);
        if (m.figure != CELLS_MEMBER) {
            // Indexed by the figure's place in the statistics table, not by its place in this
            // sorted list.
            w.put_number(figures[m.figure]);
            continue;
        }
        w.open_array();
        for (const double cell : *cells) {
            w.put_number(cell);
        }
        w.close_array();
    }
    w.close_object();
}

std::string mesh_text(const hostemu::mesh_cells &cells)
{
    std::string out;
    // Worked out once, and each statistic is then computed from it. The text follows the table's
    // order, not the names' order of the JSON.
    const hostemu::mesh_summary summary = hostemu::summary_of(cells);
    for (const hostemu::mesh_statistic &s : hostemu::mesh_statistics()) {
        out += (out.empty() ? "" : ", ") + std::string(s.label) + " " +
               figure_text(s, s.compute(summary));
    }
    return out;
}

bool block_shows(const hostemu::block_layout &b, unsigned shown)
{
    // One common bit is enough, so shown may combine several flags; a shown of 0 matches no field.
    return std::ranges::any_of(hostemu::fields_of(b),
                               [&](const dump_field &f) { return (f.shown & shown) != 0; });
}

void put_decoded_json(json_writer &w, const hostemu::block_layout &b,
                      const hostemu::dump_sources &src,
                      std::span<const hostemu::mesh_figures> figures, bool with_arrays)
{
    put_members(w, block_members(b, member_kind::decoded, with_arrays), [&](const dump_field &f) {
        if (hostemu::is_mesh(f)) {
            // The cells are decoded only when they will be written. The figures are the caller's,
            // one entry per mesh at its mesh_index, and the span does not check that the entry
            // exists.
            const hostemu::mesh_cells cells =
                with_arrays ? hostemu::decoded_mesh(f, src) : hostemu::mesh_cells{};
            put_mesh_json(w, figures[hostemu::mesh_index(f)], with_arrays ? &cells : nullptr);
        } else if (f.count > 1) {
            put_integer_list(w, f, &src, {});
        } else {
            put_value_json(w, hostemu::decoded_element(f, src));
        }
    });
}

void put_stored_json(json_writer &w, const hostemu::block_layout &b, std::span<const uint8_t> img,
                     bool with_arrays)
{
    put_members(w, block_members(b, member_kind::stored, with_arrays), [&](const dump_field &f) {
        if (f.count == 1) {
            put_stored_scalar_json(w, f, img);
        } else if (hostemu::is_mesh(f)) {
            // Needed even without arrays, as the figures are computed here from the stored cells;
            // with_arrays only decides whether the cells are written too.
            const hostemu::mesh_cells cells = hostemu::stored_mesh(f, img);
            put_mesh_json(w, hostemu::figures_of(cells), with_arrays ? &cells : nullptr);
        } else if (f.image_type == field_type::u8) {
            // A byte array becomes one string of 2 * count hex digits instead of a list of
            // numbers.
            w.put_string(hex_bytes(img, f.image_offset, f.count));
        } else {
            put_integer_list(w, f, nullptr, img);
        }
    });
}

std::string stored_line(const hostemu::block_layout &b, std::span<const uint8_t> img)
{
    std::string out;
    for (const dump_field &f : hostemu::fields_of(b)) {
        // The same choice as holds makes for stored values, except that arrays are always named,
        // in short form, and the order is the table's. If no field passes, the line is empty.
        if (!hostemu::is_stored(f) || f.role != hostemu::field_role::value) {
            continue;
        }
        out += (out.empty() ? "" : ", ") + std::string(f.label) + " " +
               (f.count == 1 ? stored_scalar_text(f, img) : stored_array_text(f, img));
    }
    return out;
}

} // namespace fields
