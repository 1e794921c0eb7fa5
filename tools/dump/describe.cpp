// Describing a dump: its fields read by the reference layout, checksums and flags
// only where they are not what build would write, and raw runs for the rest, checked
// by building the description again.
#include "describe.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "dump_builder.h"
#include "input_error.h"
#include "reference_layout.h"

namespace dump {
namespace {

using namespace hostemu;
using nlohmann::json;

bool all_erased(std::span<const uint8_t> img, size_t first, size_t last)
{
    return std::all_of(img.begin() + static_cast<long>(first),
                       img.begin() + static_cast<long>(last) + 1,
                       [](uint8_t b) { return b == ERASED_BYTE; });
}

// The shortest decimal ratio that build stores as this word again, else {"raw": w}.
json ratio(uint16_t word)
{
    for (int digits = 1; digits <= 17; ++digits) {
        char text[40];
        std::snprintf(text, sizeof text, "%.*g", digits, word / double{WB_RATIO_SCALE});
        const double r = std::strtod(text, nullptr);
        if (std::round(r * double{WB_RATIO_SCALE}) == word) {
            return r;
        }
    }
    return {{"raw", word}};
}

json mesh(std::span<const uint8_t> img, size_t off)
{
    std::vector<uint16_t> cells;
    for (size_t i = 0; i < MESH_COUNT; ++i) {
        cells.push_back(word_at(img, off + 2 * i));
    }
    if (std::all_of(cells.begin(), cells.end(), [&](uint16_t c) { return c == cells[0]; })) {
        return {{"constant", cells[0]}};
    }
    const json candidates[] = {
        {{"gradient", {cells[0], cells[MESH_COLS - 1]}}},
        {{"radial", {cells[MESH_CENTRE_CELL], cells[0]}}},
    };
    for (const json &c : candidates) {
        if (mesh_cells(c, "mesh") == cells) {
            return c;
        }
    }
    json rows = json::array();
    for (size_t row = 0; row < MESH_ROWS; ++row) {
        rows.push_back(
            std::vector<uint16_t>(cells.begin() + static_cast<long>(row * MESH_COLS),
                                  cells.begin() + static_cast<long>((row + 1) * MESH_COLS)));
    }
    return rows;
}

// The flag and the stored checksums, where build would not write them by itself.
void own_bytes(json &out, std::span<const uint8_t> img, size_t dump_size, const block_layout &b)
{
    if (img[b.flag_offset] != FLAG_PRESENT) {
        out["flag"] = img[b.flag_offset];
    }
    for (size_t i = 0; i < b.checksums.size(); ++i) {
        const checksum_span &c = b.checksums[i];
        const char *key = b.checksums.size() == 1 ? "checksum"
                          : i == 0                ? "gain_checksum"
                                                  : "pdccc_checksum";
        if (c.sum_offset < dump_size && img[c.sum_offset] != stored_sum_for(img, c)) {
            out[key] = img[c.sum_offset];
        }
    }
}

json block_fields(std::span<const uint8_t> img, const block_layout &b)
{
    const stored_values v = read_stored_values(img);
    if (&b == &module_info_block()) {
        return {{"module_id", v.module_id},
                {"lens_id", v.lens_id},
                {"vcm_id", v.vcm_id},
                {"ois_vendor_id", v.ois_vendor_id},
                {"year", v.year},
                {"month", v.month},
                {"day", v.day}};
    }
    if (&b == &white_balance_block()) {
        return {{"r_gr", ratio(v.wb_r_gr)},
                {"b_gb", ratio(v.wb_b_gb)},
                {"gb_gr", ratio(v.wb_gb_gr)},
                {"golden_r_gr", ratio(v.wb_golden_r_gr)},
                {"golden_b_gr", ratio(v.wb_golden_b_gr)},
                {"golden_gb_gr", ratio(v.wb_golden_gb_gr)}};
    }
    if (&b == &auto_focus_block()) {
        return {{"infinity", v.af_infinity}, {"macro", v.af_macro}};
    }
    if (&b == &lens_shading_block()) {
        json out;
        for (size_t c = 0; c < LSC_CHANNEL_COUNT; ++c) {
            out[LSC_CHANNEL_NAMES[c]] = mesh(img, LSC_CHANNEL_OFFSETS[c]);
        }
        return out;
    }
    if (&b == &pdaf_block()) {
        return {{"version", v.pdaf_version},
                {"map_width", v.pdaf_map_width},
                {"map_height", v.pdaf_map_height},
                {"left", mesh(img, PDAF_LEFT_OFFSET)},
                {"right", mesh(img, PDAF_RIGHT_OFFSET)},
                {"pdccc",
                 {{"q_format", v.pdccc_q_format},
                  {"width", v.pdccc_width},
                  {"height", v.pdccc_height},
                  {"coefficients", v.pdccc_coeff}}},
                {"gain_checksum_enable", img[PDAF_GAIN_SUM_ENABLE_OFFSET]},
                {"pdccc_checksum_enable", img[PDCCC_SUM_ENABLE_OFFSET]}};
    }
    const auto blob = img.subspan(DUALCAM_BLOB_OFFSET, DUALCAM_BLOB_SIZE);
    if (std::all_of(blob.begin(), blob.end(), [&](uint8_t x) { return x == blob[0]; })) {
        return {{"fill", blob[0]}};
    }
    return json::object(); // the blob goes in raw runs
}

// The checksum bytes of the described blocks: build sets them, raw runs never.
std::vector<bool> described_sums(const json &d)
{
    std::vector<bool> sums(IMAGE_SIZE, false);
    for (const block_layout &b : blocks()) {
        if (d.contains(b.key)) {
            for (const checksum_span &c : b.checksums) {
                sums[c.sum_offset] = true;
            }
        }
    }
    return sums;
}

std::string hex(std::span<const uint8_t> bytes)
{
    std::string out;
    for (uint8_t b : bytes) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

// The bytes of the dump that the named fields do not give, as runs.
json raw_runs(const json &d, std::span<const uint8_t> dump)
{
    const std::vector<uint8_t> built = build_dump(d, {});
    const std::vector<bool> sums = described_sums(d);
    json runs = json::array();
    size_t i = 0;
    while (i < dump.size()) {
        if (built[i] == dump[i] || sums[i]) {
            ++i;
            continue;
        }
        // Only bytes the fields get wrong: a field's byte inside a run would hide a
        // later change of that field.
        size_t last = i;
        while (last + 1 < dump.size() && built[last + 1] != dump[last + 1] && !sums[last + 1]) {
            ++last;
        }
        runs.push_back({{"offset", i}, {"bytes", hex(dump.subspan(i, last - i + 1))}});
        i = last + 1;
    }
    return runs;
}

} // namespace

json describe_dump(std::span<const uint8_t> dump)
{
    if (dump.size() > IMAGE_SIZE) {
        throw tool::input_error("holds " + std::to_string(dump.size()) +
                                " bytes, more than the 4954 of the EEPROM");
    }
    std::vector<uint8_t> padded(IMAGE_SIZE, ERASED_BYTE);
    std::copy(dump.begin(), dump.end(), padded.begin());
    const std::span<const uint8_t> img(padded);

    json d = {{"schema_version", DESCRIPTION_SCHEMA_VERSION}};
    for (const block_layout &b : blocks()) {
        if (all_erased(img, b.first, b.last)) {
            continue; // left out, it builds erased
        }
        json block = block_fields(img, b);
        own_bytes(block, img, dump.size(), b);
        d[b.key] = block;
    }
    const json runs = raw_runs(d, dump);
    if (!runs.empty()) {
        d["raw"] = runs;
    }
    if (dump.size() != IMAGE_SIZE) {
        d["size"] = dump.size();
    }
    const std::vector<uint8_t> again = build_dump(d, {});
    if (!std::equal(again.begin(), again.end(), dump.begin(), dump.end())) {
        throw std::logic_error("the description does not build the dump again");
    }
    return d;
}

} // namespace dump
