// Comparing two dumps by the reference layout: verdicts as the library must reach
// them, values as the image stores them.
#include "dump_diff.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "reference_layout.h"

namespace dump {
namespace {

using namespace hostemu;
using nlohmann::json;

enum class width { byte, word, signed_word };

// A field of a block; "own" fields (flag, checksums, enable bytes) decide the
// verdict, the others are the values decoded from a valid block.
struct field {
    const char *name;
    size_t offset;
    width kind;
    bool own;
};

// Cells of one array: meshes and gain maps, or the PDCCC coefficients.
struct array_field {
    const char *name;
    size_t offset;
    size_t count;
    bool is_signed;
};

struct block_fields {
    const char *key;
    std::vector<field> fields;
    std::vector<array_field> arrays;
};

const block_fields FIELDS[] = {
    {"module_info",
     {{"flag", MODULE_FLAG_OFFSET, width::byte, true},
      {"checksum", MODULE_SUM_OFFSET, width::byte, true},
      {"module_id", MODULE_ID_OFFSET, width::byte, false},
      {"lens_id", LENS_ID_OFFSET, width::byte, false},
      {"vcm_id", VCM_ID_OFFSET, width::byte, false},
      {"ois_vendor_id", OIS_VENDOR_ID_OFFSET, width::byte, false},
      {"year", YEAR_OFFSET, width::byte, false},
      {"month", MONTH_OFFSET, width::byte, false},
      {"day", DAY_OFFSET, width::byte, false}},
     {}},
    {"white_balance",
     {{"flag", WB_FLAG_OFFSET, width::byte, true},
      {"checksum", WB_SUM_OFFSET, width::byte, true},
      {"r_gr", WB_R_GR_OFFSET, width::word, false},
      {"b_gb", WB_B_GB_OFFSET, width::word, false},
      {"gb_gr", WB_GB_GR_OFFSET, width::word, false},
      {"golden_r_gr", WB_GOLDEN_R_GR_OFFSET, width::word, false},
      {"golden_b_gr", WB_GOLDEN_B_GR_OFFSET, width::word, false},
      {"golden_gb_gr", WB_GOLDEN_GB_GR_OFFSET, width::word, false}},
     {}},
    {"lens_shading",
     {{"flag", LSC_FLAG_OFFSET, width::byte, true},
      {"checksum", LSC_SUM_OFFSET, width::byte, true}},
     {{"r", LSC_R_OFFSET, MESH_COUNT, false},
      {"gr", LSC_GR_OFFSET, MESH_COUNT, false},
      {"gb", LSC_GB_OFFSET, MESH_COUNT, false},
      {"b", LSC_B_OFFSET, MESH_COUNT, false}}},
    {"auto_focus",
     {{"flag", AF_FLAG_OFFSET, width::byte, true},
      {"checksum", AF_SUM_OFFSET, width::byte, true},
      {"infinity", AF_INFINITY_OFFSET, width::signed_word, false},
      {"macro", AF_MACRO_OFFSET, width::signed_word, false}},
     {}},
    {"pdaf",
     {{"flag", PDAF_FLAG_OFFSET, width::byte, true},
      {"gain_checksum_enable", PDAF_GAIN_SUM_ENABLE_OFFSET, width::byte, true},
      {"gain_checksum", PDAF_GAIN_SUM_OFFSET, width::byte, true},
      {"pdccc_checksum_enable", PDCCC_SUM_ENABLE_OFFSET, width::byte, true},
      {"pdccc_checksum", PDCCC_SUM_OFFSET, width::byte, true},
      {"version", PDAF_VERSION_OFFSET, width::word, false},
      {"map_width", PDAF_MAP_WIDTH_OFFSET, width::word, false},
      {"map_height", PDAF_MAP_HEIGHT_OFFSET, width::word, false},
      {"pdccc.q_format", PDCCC_Q_FORMAT_OFFSET, width::word, false},
      {"pdccc.width", PDCCC_WIDTH_OFFSET, width::word, false},
      {"pdccc.height", PDCCC_HEIGHT_OFFSET, width::word, false}},
     {{"left", PDAF_LEFT_OFFSET, MESH_COUNT, false},
      {"right", PDAF_RIGHT_OFFSET, MESH_COUNT, false},
      {"pdccc.coefficients", PDCCC_COEFF_OFFSET, hostemu::PDCCC_COEFF_COUNT, true}}},
    {"dual_camera",
     {{"flag", DUALCAM_FLAG_OFFSET, width::byte, true},
      {"checksum", DUALCAM_SUM_OFFSET, width::byte, true}},
     {}},
};

const block_fields &fields_of(const block_layout &b)
{
    for (const block_fields &f : FIELDS) {
        if (std::string_view(f.key) == b.key) {
            return f;
        }
    }
    throw std::logic_error(std::string("no fields for block ") + b.key);
}

int value_at(std::span<const uint8_t> img, size_t off, width kind)
{
    switch (kind) {
    case width::byte:
        return img[off];
    case width::word:
        return word_at(img, off);
    case width::signed_word:
        break;
    }
    return signed_word_at(img, off);
}

json field_value(std::span<const uint8_t> img, const field &f, bool in_dump)
{
    return in_dump ? json(value_at(img, f.offset, f.kind)) : json(nullptr);
}

// How many cells differ, and the largest difference with where it is.
json array_delta(std::span<const uint8_t> a, std::span<const uint8_t> b, const array_field &f)
{
    size_t differing = 0;
    int largest = 0;
    size_t at = 0;
    for (size_t i = 0; i < f.count; ++i) {
        const width kind = f.is_signed ? width::signed_word : width::word;
        const int va = value_at(a, f.offset + 2 * i, kind);
        const int vb = value_at(b, f.offset + 2 * i, kind);
        if (va == vb) {
            continue;
        }
        ++differing;
        if (std::abs(vb - va) > std::abs(largest)) {
            largest = vb - va;
            at = i;
        }
    }
    if (differing == 0) {
        return nullptr;
    }
    const width kind = f.is_signed ? width::signed_word : width::word;
    return {{"name", f.name},
            {"cells", f.count},
            {"cells_differing", differing},
            {"largest_difference", largest},
            {"at_cell", at},
            {"a", value_at(a, f.offset + 2 * at, kind)},
            {"b", value_at(b, f.offset + 2 * at, kind)}};
}

json blob_delta(std::span<const uint8_t> a, std::span<const uint8_t> b)
{
    json bytes = json::array();
    for (size_t i = 0; i < DUALCAM_BLOB_SIZE; ++i) {
        const uint8_t va = a[DUALCAM_BLOB_OFFSET + i];
        const uint8_t vb = b[DUALCAM_BLOB_OFFSET + i];
        if (va != vb) {
            bytes.push_back({{"offset", i}, {"a", va}, {"b", vb}});
        }
    }
    return {{"bytes_differing", bytes.size()}, {"differences", bytes}};
}

// The bytes nothing decodes that differ: the auto-focus bytes that are only summed
// and the unused ranges, within the shorter dump.
json undecoded_delta(std::span<const uint8_t> a, std::span<const uint8_t> b, size_t common)
{
    std::vector<size_t> offsets(std::begin(AF_SUM_ONLY_OFFSETS), std::end(AF_SUM_ONLY_OFFSETS));
    for (const byte_range &r : UNREAD_RANGES) {
        for (size_t i = r.first; i <= r.last; ++i) {
            offsets.push_back(i);
        }
    }
    std::sort(offsets.begin(), offsets.end());
    json out = json::array();
    for (size_t off : offsets) {
        if (off < common && a[off] != b[off]) {
            out.push_back(off);
        }
    }
    return out;
}

std::vector<uint8_t> padded(const std::vector<uint8_t> &bytes)
{
    std::vector<uint8_t> out(std::max(bytes.size(), IMAGE_SIZE), ERASED_BYTE);
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

std::string format(const char *fmt, auto... args)
{
    char text[256];
    std::snprintf(text, sizeof text, fmt, args...);
    return text;
}

std::string shown(const json &v)
{
    return v.is_null() ? std::string("--") : v.dump();
}

} // namespace

json diff_dumps(const host::dump_file &a, const host::dump_file &b)
{
    const std::vector<uint8_t> pa = padded(a.bytes);
    const std::vector<uint8_t> pb = padded(b.bytes);
    bool same = true;
    json out_blocks = json::array();
    for (const block_layout &blk : blocks()) {
        // Verdicts on the bytes as read; values on the padded copies, null where a
        // block is not in a dump.
        const block_verdict va = judge_block(a.bytes, blk);
        const block_verdict vb = judge_block(b.bytes, blk);
        const bool in_a = va != block_verdict::not_in_image;
        const bool in_b = vb != block_verdict::not_in_image;
        const bool both_valid = va == block_verdict::valid && vb == block_verdict::valid;
        same = same && va == vb;
        json fields = json::array();
        for (const field &f : fields_of(blk).fields) {
            const json x = field_value(pa, f, in_a);
            const json y = field_value(pb, f, in_b);
            if (x != y) {
                fields.push_back({{"field", f.name}, {"a", x}, {"b", y}});
                same = same && !(both_valid && !f.own);
            }
        }
        json arrays = json::array();
        if (in_a && in_b) {
            for (const array_field &f : fields_of(blk).arrays) {
                const json d = array_delta(pa, pb, f);
                if (!d.is_null()) {
                    arrays.push_back(d);
                    same = same && !both_valid;
                }
            }
        }
        json entry = {{"block", blk.key},
                      {"title", blk.title},
                      {"verdict", {{"a", verdict_name(va)}, {"b", verdict_name(vb)}}},
                      {"fields", fields},
                      {"arrays", arrays}};
        if (&blk == &dual_camera_block() && in_a && in_b) {
            entry["blob"] = blob_delta(pa, pb);
            same = same && !(both_valid && entry["blob"]["bytes_differing"] != 0);
        }
        out_blocks.push_back(entry);
    }
    return {{"a", {{"dump", a.path}, {"size", a.bytes.size()}}},
            {"b", {{"dump", b.path}, {"size", b.bytes.size()}}},
            {"blocks", out_blocks},
            {"undecoded_bytes_differing",
             undecoded_delta(pa, pb, std::min(a.bytes.size(), b.bytes.size()))},
            {"same_decoding", same}};
}

std::string diff_text(const json &d)
{
    std::string out = "A " + d["a"]["dump"].get<std::string>() + ": " +
                      std::to_string(d["a"]["size"].get<size_t>()) + " bytes; B " +
                      d["b"]["dump"].get<std::string>() + ": " +
                      std::to_string(d["b"]["size"].get<size_t>()) + " bytes\n";
    for (const json &b : d["blocks"]) {
        const json &v = b["verdict"];
        const bool blob = b.contains("blob") && b["blob"]["bytes_differing"] != 0;
        if (v["a"] == v["b"] && b["fields"].empty() && b["arrays"].empty() && !blob) {
            continue;
        }
        out += b["title"].get<std::string>() + ": " + v["a"].get<std::string>() + " / " +
               v["b"].get<std::string>() + "\n";
        if (v["a"] == "not in the dump" || v["b"] == "not in the dump") {
            continue;
        }
        for (const json &f : b["fields"]) {
            out += "  " + f["field"].get<std::string>() + ": " + shown(f["a"]) + " / " +
                   shown(f["b"]) + "\n";
        }
        for (const json &m : b["arrays"]) {
            const size_t at = m["at_cell"].get<size_t>();
            const bool mesh = m["cells"] == MESH_COUNT;
            const std::string where =
                mesh ? format("row %zu, column %zu", at / MESH_COLS, at % MESH_COLS)
                     : format("coefficient %zu", at);
            out += format("  %s: %zu of %zu cells differ, largest difference %+d at %s (%d / %d)\n",
                          m["name"].get<std::string>().c_str(), m["cells_differing"].get<size_t>(),
                          m["cells"].get<size_t>(), m["largest_difference"].get<int>(),
                          where.c_str(), m["a"].get<int>(), m["b"].get<int>());
        }
        if (blob) {
            const json &first = b["blob"]["differences"][0];
            out += format("  blob: %zu of 2048 bytes differ, first at %zu: 0x%02x / 0x%02x\n",
                          b["blob"]["bytes_differing"].get<size_t>(), first["offset"].get<size_t>(),
                          first["a"].get<unsigned>(), first["b"].get<unsigned>());
        }
    }
    const json &undecoded = d["undecoded_bytes_differing"];
    if (!undecoded.empty()) {
        out += format("Bytes nothing decodes that differ: %zu, first at %zu\n", undecoded.size(),
                      undecoded[0].get<size_t>());
    }
    out +=
        std::string("Decoded the same: ") + (d["same_decoding"].get<bool>() ? "yes" : "no") + "\n";
    return out;
}

} // namespace dump
