// The comparison of two dumps for people and as JSON; values in their fields' bases.
#include <cstdio>

#include "dump/diff.h"
#include "fields/values.h"
#include "files/path_text.h"

namespace dump {
namespace {

using namespace hostemu;
using nlohmann::json;

// Turns the finished comparison into text or JSON without comparing anything again. diff_text
// leaves out blocks with nothing to show and prints field values in their field's base, while
// diff_json keeps every block and gives the numbers as stored. Both follow the pointers in the
// record, so the two dump files must still be alive. The text lines are built by format, whose
// buffer holds 255 characters and cuts off what goes beyond.
std::string format(const char *fmt, auto... args)
{
    char text[256];
    std::snprintf(text, sizeof text, fmt, args...);
    return text;
}

// The stored integer is wrapped in a field_value so that fields::value_text can write it in the
// field's base. An absent value becomes two dashes, which cannot be mistaken for a stored 0.
std::string shown(const std::optional<int64_t> &v, field_base base)
{
    if (!v) {
        return "--";
    }
    field_value f;
    f.type = field_type::integer;
    f.integer = *v;
    return fields::value_text(f, base);
}

// Null marks a block that is not in that dump, distinct from a stored 0.
json optional_number(const std::optional<int64_t> &v)
{
    return v ? json(*v) : json(nullptr);
}

std::string array_line(const array_change &m)
{
    // The cell index runs row by row from 0. With 17 columns, cell 40 is row 2, column 6.
    const std::string where =
        is_mesh(*m.field) ? format("row %zu, column %zu", m.at / MESH_COLS, m.at % MESH_COLS)
                          : format("cell %zu", m.at);
    // The plus flag prints the sign both ways, as the difference is B minus A: 100 in A and 90 in
    // B give -10. The casts are needed because int64_t is not long long on every platform.
    return format("  %s: %zu of %zu cells differ, largest difference %+lld at %s (%lld / %lld)\n",
                  m.field->name, m.differing, m.field->count, static_cast<long long>(m.largest),
                  where.c_str(), static_cast<long long>(m.a), static_cast<long long>(m.b));
}

// The verdicts must match as well: a block that changed only its verdict is still printed. One
// missing from both dumps is left out.
bool shows_nothing(const block_change &c)
{
    return c.a == c.b && c.fields.empty() && c.arrays.empty() && c.bytes.empty();
}

std::string block_text(const block_change &c)
{
    std::string out =
        std::string(c.block->title) + ": " + verdict_name(c.a) + " / " + verdict_name(c.b) + "\n";
    // With the block in only one dump, fields would list every scalar of the side that has it, so
    // the verdict line stands alone. block_json does keep those fields.
    if (c.a == block_verdict::not_in_image || c.b == block_verdict::not_in_image) {
        return out;
    }
    for (const field_change &f : c.fields) {
        out += "  " + std::string(f.field->name) + ": " + shown(f.a, f.field->base) + " / " +
               shown(f.b, f.field->base) + "\n";
    }
    for (const array_change &m : c.arrays) {
        out += array_line(m);
    }
    if (!c.bytes.empty()) {
        // The differences are in ascending order, so the front one has the lowest offset, counted
        // from the array's first byte and not from the start of the dump.
        const byte_change &first = c.bytes.front();
        out += format("  %s: %zu of %zu bytes differ, first at %zu: 0x%02x / 0x%02x\n",
                      c.bytes_field->name, c.bytes.size(), c.bytes_field->count, first.offset,
                      first.a, first.b);
    }
    return out;
}

json block_json(const block_change &c)
{
    json fields = json::array();
    for (const field_change &f : c.fields) {
        fields.push_back(
            {{"field", f.field->name}, {"a", optional_number(f.a)}, {"b", optional_number(f.b)}});
    }
    json arrays = json::array();
    for (const array_change &m : c.arrays) {
        arrays.push_back({{"name", m.field->name},
                          {"cells", m.field->count},
                          {"cells_differing", m.differing},
                          {"largest_difference", m.largest},
                          {"at_cell", m.at},
                          {"a", m.a},
                          {"b", m.b}});
    }
    json out = {{"block", c.block->key},
                {"title", c.block->title},
                {"verdict", {{"a", verdict_name(c.a)}, {"b", verdict_name(c.b)}}},
                {"fields", fields},
                {"arrays", arrays}};
    // The pointer is set only when both dumps have the block and it holds a byte array. The entry
    // then appears even with no differences, as a count of 0 and an empty list.
    if (c.bytes_field != nullptr) {
        json bytes = json::array();
        for (const byte_change &b : c.bytes) {
            bytes.push_back({{"offset", b.offset}, {"a", b.a}, {"b", b.b}});
        }
        out[c.bytes_field->name] = {{"bytes_differing", c.bytes.size()}, {"differences", bytes}};
    }
    return out;
}

// The size is the file's own length, before any padding.
json side_json(const files::dump_file &f)
{
    return {{"dump", files::path_text(f.path)}, {"size", f.bytes.size()}};
}

} // namespace

std::string diff_text(const dump_diff &d)
{
    std::string out = "A " + d.a->path + ": " + std::to_string(d.a->bytes.size()) + " bytes; B " +
                      d.b->path + ": " + std::to_string(d.b->bytes.size()) + " bytes\n";
    for (const block_change &c : d.blocks) {
        if (!shows_nothing(c)) {
            out += block_text(c);
        }
    }
    if (!d.undecoded_differing.empty()) {
        // These offsets count from the start of the dump, unlike those of a block's byte array.
        out += format("Bytes nothing decodes that differ: %zu, first at %zu\n",
                      d.undecoded_differing.size(), d.undecoded_differing.front());
    }
    return out + "Decoded the same: " + (d.same_decoding ? "yes" : "no") + "\n";
}

json diff_json(const dump_diff &d)
{
    // Unchanged blocks are included too, so a reader finds the same list of blocks whatever the
    // two dumps hold.
    json blocks = json::array();
    for (const block_change &c : d.blocks) {
        blocks.push_back(block_json(c));
    }
    return {{"a", side_json(*d.a)},
            {"b", side_json(*d.b)},
            {"blocks", blocks},
            {"undecoded_bytes_differing", d.undecoded_differing},
            {"same_decoding", d.same_decoding}};
}

} // namespace dump
