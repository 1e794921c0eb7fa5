// The keys of a description, from the block table and the field table.
#include "dump/description_keys.h"

#include <algorithm>

#include "dump/mesh.h"
#include "dump/numbers.h"
#include "files/path_text.h"

namespace dump {
namespace {

using hostemu::dump_field;
using nlohmann::json;

// Derives the keys a description may hold from the block and field tables, and finds members by
// those same names. check_known_keys goes down level by level: the top keys, each block's section,
// then check_member for what a member may hold inside it, with check_keys doing the refusing at
// each level. section and member are the reading side and follow the same dotted names. Nothing is
// kept between calls, and the pointers they return point into the caller's json, so they last only
// as long as it does.
std::string first_part(const char *name)
{
    const std::string n(name);
    return n.substr(0, n.find('.'));
}

// Keeps the order of first appearance. Several fields inside one nested object share a first part,
// so the same key arrives more than once.
void add_once(std::vector<std::string> &keys, const std::string &key)
{
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
        keys.push_back(key);
    }
}

// For a nested object this is whichever stored inner field comes first. That is enough for
// check_member, which needs only to see that the full name is longer than the key.
const dump_field *field_named(const hostemu::block_layout &b, const std::string &key)
{
    for (const dump_field &f : hostemu::fields_of(b)) {
        if (hostemu::is_stored(f) && first_part(f.name) == key) {
            return &f;
        }
    }
    return nullptr;
}

// What a member of a block may hold inside it: a nested object's fields, a ratio's
// raw word, a mesh generator.
void check_member(const hostemu::block_layout &b, const std::string &key, const json &value,
                  const std::string &at)
{
    const dump_field *f = field_named(b, key);
    if (f == nullptr) {
        return;
    }
    // A full name that differs from its first part has a dot in it, so the key stands for a nested
    // object.
    if (std::string_view(f->name) != key) {
        check_keys(value, at, nested_keys(b, key));
    } else if (f->divisor != 1.0f) {
        check_keys(value, at, {RAW_KEY});
    } else if (hostemu::is_mesh(*f)) {
        check_keys(value, at, std::vector<std::string>(MESH_KEYS.begin(), MESH_KEYS.end()));
    }
}

} // namespace

std::vector<std::string> top_keys()
{
    std::vector<std::string> top = {SCHEMA_VERSION_KEY, BASE_KEY, SIZE_KEY, RAW_KEY};
    for (const hostemu::block_layout &b : hostemu::blocks()) {
        top.emplace_back(b.key);
    }
    return top;
}

// A block's keys: its stored fields by the first part of their names, a byte array's
// fill and file.
std::vector<std::string> block_keys(const hostemu::block_layout &b)
{
    std::vector<std::string> keys;
    for (const dump_field &f : hostemu::fields_of(b)) {
        if (!hostemu::is_stored(f)) {
            continue;
        }
        // A byte array is entered under fill and file instead of its name, so its name is refused
        // as a key. A single u8 field has count 1 and keeps its name.
        if (f.count > 1 && f.image_type == hostemu::field_type::u8) {
            add_once(keys, FILL_KEY);
            add_once(keys, FILE_KEY);
        } else {
            add_once(keys, first_part(f.name));
        }
    }
    return keys;
}

// The keys of a nested object ("pdccc"): the rest of the names of the fields inside it.
std::vector<std::string> nested_keys(const hostemu::block_layout &b, const std::string &outer)
{
    std::vector<std::string> keys;
    const std::string prefix = outer + ".";
    for (const dump_field &f : hostemu::fields_of(b)) {
        if (std::string_view(f.name).starts_with(prefix)) {
            add_once(keys, std::string(f.name).substr(prefix.size()));
        }
    }
    return keys;
}

void check_keys(const json &obj, const std::string &where, const std::vector<std::string> &keys)
{
    // A plain number or an array has no keys and passes. check_member relies on this for ratios
    // and meshes written without an object.
    if (!obj.is_object()) {
        return;
    }
    for (const auto &item : obj.items()) {
        if (std::find(keys.begin(), keys.end(), item.key()) == keys.end()) {
            const std::string shown = files::excerpt(item.key());
            refuse(where.empty() ? shown : where + "." + shown, "unknown key");
        }
    }
}

void check_known_keys(const json &d)
{
    if (!d.is_object()) {
        return;
    }
    check_keys(d, "", top_keys());
    for (const hostemu::block_layout &b : hostemu::blocks()) {
        if (!d.contains(b.key) || !d[b.key].is_object()) {
            continue;
        }
        const json &m = d[b.key];
        check_keys(m, b.key, block_keys(b));
        for (const auto &item : m.items()) {
            check_member(b, item.key(), item.value(), std::string(b.key) + "." + item.key());
        }
    }
}

const json *section(const json &d, const hostemu::block_layout &b)
{
    if (!d.contains(b.key) || d[b.key].is_null()) {
        return nullptr;
    }
    if (!d[b.key].is_object()) {
        refuse(b.key, "expected an object");
    }
    return &d[b.key];
}

const json *member(const json &section, const dump_field &f)
{
    const json *at = &section;
    std::string_view rest = f.name;
    while (!rest.empty()) {
        const size_t dot = rest.find('.');
        const std::string part(rest.substr(0, dot));
        if (!at->is_object() || !at->contains(part)) {
            return nullptr;
        }
        at = &(*at)[part];
        // The last part has no dot, and npos + 1 wraps to 0, which would leave the same part to be
        // looked up again one level down. An empty rest ends the walk.
        rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
    }
    return at;
}

} // namespace dump
