// Judging a run: per-block checksums from the tool's own layout, verdicts from what
// the library logged, values from the record the library filled.
#include "inspection.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <span>

#include "fixed_names.h"
#include "log_stub.h"
#include "lot_values.h"
#include "path_text.h"
#include "reference_layout.h"
#include "unverified_values.h"

namespace inspection {
namespace {

using nlohmann::json;

// Always eight digits, so patterns line up and compare as text: 1.0f has the bits 0x3f800000.
std::string hex_bits(uint32_t bits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", bits);
    return text;
}

// A library line for a block decision ends "<step>: <line>: <text>\n".
bool logged(const host::run_result &run, const char *text)
{
    // Matching the separator and the newline along with the text ties the match to the whole last
    // field: "empty" is not found in a line that ends "not empty".
    const std::string tail = std::string(": ") + text + "\n";
    return std::any_of(run.log.begin(), run.log.end(),
                       [&](const host::log_entry &e) { return e.text.ends_with(tail); });
}

// For lines that go on with varying content after a fixed part, where a match on the ending would
// fail.
bool logged_containing(const host::run_result &run, const char *text)
{
    return std::any_of(run.log.begin(), run.log.end(), [&](const host::log_entry &e) {
        return e.text.find(text) != std::string::npos;
    });
}

// Builds one block's entry. The mask is empty when the run published nothing, which leaves the
// error bit's state unknown.
json describe_block(const host::run_result &run, const hostemu::block_layout &b,
                    std::optional<uint32_t> mask)
{
    const std::span<const uint8_t> img(run.image);
    // last is the index of the block's final byte, so a block whose last is 99 needs an image of
    // at least 100 bytes. The reads below rest on this test and on the layout keeping its offsets
    // within the block.
    const bool in_dump = b.last < img.size();
    json out = {
        {"block", b.key}, {"title", b.title}, {"in_dump", in_dump}, {"error_bit", b.error_bit}};
    out["flag"] = in_dump ? json(img[b.flag_offset]) : json(nullptr);
    json sums = json::array();
    for (const hostemu::checksum_span &c : b.checksums) {
        json s = {{"name", c.name}};
        if (!in_dump) {
            // The same keys as for a block in the dump, with nulls, so that readers of the report
            // meet one shape.
            s.update({{"enable_byte", nullptr},
                      {"checked", false},
                      {"stored", nullptr},
                      {"computed", nullptr}});
        } else {
            // ALWAYS_CHECKED is a marker and not a position, so it has to be ruled out before the
            // offset is used as an index.
            const bool optional = c.enable_offset != hostemu::ALWAYS_CHECKED;
            s["enable_byte"] = optional ? json(img[c.enable_offset]) : json(nullptr);
            s["checked"] = hostemu::checksum_enabled(img, c);
            s["stored"] = img[c.sum_offset];
            // Stored and computed sums are reported side by side for the reader. A difference
            // between them does not alter the verdict, which follows the library's log.
            s["computed"] = hostemu::stored_sum_for(img, c);
        }
        sums.push_back(s);
    }
    out["checksums"] = sums;
    // Valid is what remains when the library logged neither decision line for the block. Being
    // outside the dump is tested first and wins over anything logged.
    std::string verdict = "valid";
    if (!in_dump) {
        verdict = "not in the dump";
    } else if (logged(run, b.empty_line)) {
        verdict = "empty";
    } else if (logged(run, b.corrupt_line)) {
        verdict = "corrupt";
    }
    out["verdict"] = verdict;
    // The decoded sections stay null for a corrupt block, so its stored values go here under a
    // name that keeps them apart.
    if (verdict == "corrupt") {
        out["unverified"] = unverified_values(b, img);
    }
    // With a mask of 5, a block whose bit is 4 reports true and one whose bit is 2 reports false.
    out["error_bit_set"] = mask ? json((*mask & b.error_bit) != 0) : json(nullptr);
    return out;
}

} // namespace

// The vector must reach past the centre cell. An empty one would leave no smallest or largest
// element to dereference and would divide by zero.
json mesh_summary(const std::vector<double> &cells)
{
    const auto [lo, hi] = std::minmax_element(cells.begin(), cells.end());
    double total = 0;
    for (double c : cells) {
        total += c;
    }
    return {{"min", *lo},
            {"max", *hi},
            {"mean", total / static_cast<double>(cells.size())},
            {"centre", cells[hostemu::MESH_CENTRE_CELL]},
            {"cells", cells}};
}

namespace {

// The pointer must lead to at least MESH_COUNT values, as no length is passed.
template <typename T> std::vector<double> cells_of(const T *values)
{
    return std::vector<double>(values, values + hostemu::MESH_COUNT);
}

float golden_ratio(std::span<const uint8_t> img, size_t off)
{
    // The cast comes before the division, so the fraction is kept.
    return static_cast<float>(hostemu::word_at(img, off)) / hostemu::WB_RATIO_SCALE;
}

// Draws on two sources, the record for the unit's own ratios and the image for the golden ones and
// the stored words. describe calls it only for a valid block, which also means that the image
// reaches the block's end.
json white_balance(const host::run_result &run)
{
    const calibration_record &rec = *run.record;
    const std::span<const uint8_t> img(run.image);
    auto word = [&](size_t off) { return hostemu::word_at(img, off); };
    return {
        {"r_over_gr", float_value(rec.awb_r_over_gr[0])},
        {"b_over_gb", float_value(rec.awb_b_over_gb[0])},
        {"gr_over_gb", float_value(rec.awb_gr_over_gb)},
        // The golden sample's ratios reach no record field; decoded as the library logs them.
        {"golden_r_over_gr", float_value(golden_ratio(img, hostemu::WB_GOLDEN_R_GR_OFFSET))},
        {"golden_b_over_gr", float_value(golden_ratio(img, hostemu::WB_GOLDEN_B_GR_OFFSET))},
        {"golden_gb_over_gr", float_value(golden_ratio(img, hostemu::WB_GOLDEN_GB_GR_OFFSET))},
        {"r_over_gr_entries_equal",
         std::all_of(std::begin(rec.awb_r_over_gr), std::end(rec.awb_r_over_gr),
                     [&](float f) {
                         // Compares bit patterns: equal NaNs count as equal, which a float
                         // comparison would deny, while 0.0 and -0.0 count as different.
                         return std::bit_cast<uint32_t>(f) ==
                                std::bit_cast<uint32_t>(rec.awb_r_over_gr[0]);
                     })},
        {"b_over_gb_entries_equal",
         std::all_of(std::begin(rec.awb_b_over_gb), std::end(rec.awb_b_over_gb),
                     [&](float f) {
                         return std::bit_cast<uint32_t>(f) ==
                                std::bit_cast<uint32_t>(rec.awb_b_over_gb[0]);
                     })},
        {"stored_words",
         {{"r_gr", word(hostemu::WB_R_GR_OFFSET)},
          {"b_gb", word(hostemu::WB_B_GB_OFFSET)},
          {"gb_gr", word(hostemu::WB_GB_GR_OFFSET)},
          {"golden_r_gr", word(hostemu::WB_GOLDEN_R_GR_OFFSET)},
          {"golden_b_gr", word(hostemu::WB_GOLDEN_B_GR_OFFSET)},
          {"golden_gb_gr", word(hostemu::WB_GOLDEN_GB_GR_OFFSET)}}},
    };
}

// Shows the channels of the first table alone; tables_identical tells whether they stand for the
// others too.
json lens_shading(const calibration_record &rec)
{
    const lsc_table &t = rec.lsc_tables[0];
    bool identical = true;
    for (size_t i = 1; i < LSC_TABLE_COUNT; ++i) {
        const lsc_table &o = rec.lsc_tables[i];
        // The sizes passed to memcmp are those of the gain arrays themselves, so they must remain
        // arrays in lsc_table; for pointers, sizeof would cover just the pointer's few bytes.
        identical = identical && o.mesh_size == t.mesh_size &&
                    std::memcmp(o.r_gain, t.r_gain, sizeof t.r_gain) == 0 &&
                    std::memcmp(o.gr_gain, t.gr_gain, sizeof t.gr_gain) == 0 &&
                    std::memcmp(o.gb_gain, t.gb_gain, sizeof t.gb_gain) == 0 &&
                    std::memcmp(o.b_gain, t.b_gain, sizeof t.b_gain) == 0;
    }
    return {{"mesh_size", t.mesh_size},
            {"tables_identical", identical},
            {"channels",
             {{"r", mesh_summary(cells_of(t.r_gain))},
              {"gr", mesh_summary(cells_of(t.gr_gain))},
              {"gb", mesh_summary(cells_of(t.gb_gain))},
              {"b", mesh_summary(cells_of(t.b_gain))}}}};
}

json export_file(const host::run_result &run, const device::device_state &device)
{
    const bool exists = device.export_size.has_value();
    // Existence alone is not enough, as the file may be left from an earlier run, and neither is
    // an open that left no file behind.
    json out = {{"path", tool::path_text(device.export_path)},
                {"exists", exists},
                {"written_by_this_run", exists && run.export_opens > 0}};
    // Null means no file, while an empty file gives 0.
    out["size"] = exists ? json(*device.export_size) : json(nullptr);
    return out;
}

// Keeps an unset property, null, apart from one set to an empty string.
json optional_text(const std::optional<std::string> &v)
{
    return v ? json(*v) : json(nullptr);
}

} // namespace

// JSON has no number for infinity or NaN, so those become strings. The bits identify the float
// exactly, even where its widened value looks odd: 0.1f prints as about 0.10000000149.
json float_value(float f)
{
    json value;
    if (std::isfinite(f)) {
        value = static_cast<double>(f);
    } else {
        value = std::isnan(f) ? "nan" : (f > 0 ? "inf" : "-inf");
    }
    return {{"value", value}, {"bits", hex_bits(std::bit_cast<uint32_t>(f))}};
}

std::string logcat_line(int prio, const std::string &tag, const std::string &text)
{
    std::string line = std::string(1, log_stub_priority_letter(prio)) + "/" + tag + ": " + text;
    // Text that already ends in a newline keeps just that one; other text gains one.
    if (line.empty() || line.back() != '\n') {
        line += '\n';
    }
    return line;
}

// The order matters: the mask must be known before the blocks are described, and the block
// verdicts before the decoded sections, which stay null unless their block is valid.
json describe(const host::run_result &run, const device::device_state &device)
{
    json out;
    out["dump"] = tool::path_text(run.dump_path);
    out["dump_size"] = run.dump_size;
    out["file_size"] = run.dump_file_size ? json(*run.dump_file_size) : json(nullptr);
    out["bytes_past_image_ignored"] = run.dump_bytes_ignored;
    out["bytes_read"] = run.image.size();
    json reads = json::array();
    for (const hostemu::eeprom_read &r : run.access.reads) {
        reads.push_back({{"slave_address", r.slave_address},
                         {"register_address", r.register_address},
                         {"requested", r.requested},
                         {"delivered", r.delivered}});
    }
    out["reads"] = reads;
    out["power_up_steps"] = run.access.power_up_steps;
    out["power_down_steps"] = run.access.power_down_steps;
    out["short_image_logged"] = logged_containing(run, "OTP buffer short:");

    // The library's error mask as this run published it: 0 with "ok", the value
    // property with "fail"; unknown when the run published nothing.
    std::optional<uint32_t> mask;
    std::optional<std::string> published;
    // Goes through the properties in the order they were set, so later ones win. A status other
    // than ok clears the mask until a value follows: "fail" and then "20" give a mask of 20, the
    // bits 16 and 4.
    for (const auto &[name, value] : run.properties_set) {
        if (name == hostemu::STATUS_PROPERTY) {
            published = value;
            mask = value == hostemu::STATUS_OK ? std::optional<uint32_t>(0) : std::nullopt;
        } else if (name == hostemu::STATUS_VALUE_PROPERTY) {
            mask = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        }
    }
    out["published"] = published ? json(*published) : json(nullptr);
    out["error_mask"] = mask ? json(*mask) : json(nullptr);

    json blocks = json::array();
    // Looking up a key that no block has inserts false, so a mistyped name here leaves its section
    // null without an error.
    std::map<std::string, bool> valid;
    for (const hostemu::block_layout &b : hostemu::blocks()) {
        json d = describe_block(run, b, mask);
        valid[b.key] = d["verdict"] == "valid";
        blocks.push_back(d);
    }
    out["blocks"] = blocks;

    const calibration_record &rec = *run.record;
    const std::span<const uint8_t> img(run.image);
    // Set to null first so that the key exists either way; the reports index a const value and
    // need it present.
    out["module_info"] = nullptr;
    if (valid["module_info"]) {
        // Read from the image bytes and not from the record. The year byte counts from 2000, so 24
        // gives 2024.
        out["module_info"] = {{"module_id", img[hostemu::MODULE_ID_OFFSET]},
                              {"lens_id", img[hostemu::LENS_ID_OFFSET]},
                              {"vcm_id", img[hostemu::VCM_ID_OFFSET]},
                              {"ois_vendor_id", img[hostemu::OIS_VENDOR_ID_OFFSET]},
                              {"year", 2000 + img[hostemu::YEAR_OFFSET]},
                              {"month", img[hostemu::MONTH_OFFSET]},
                              {"day", img[hostemu::DAY_OFFSET]}};
        out["module_info"]["logged_date"] = lot::logged_date(
            img[hostemu::YEAR_OFFSET], img[hostemu::MONTH_OFFSET], img[hostemu::DAY_OFFSET]);
    }
    out["white_balance"] = valid["white_balance"] ? white_balance(run) : json(nullptr);
    out["auto_focus"] = nullptr;
    if (valid["auto_focus"]) {
        out["auto_focus"] = {{"macro_dac", rec.af_macro_dac},
                             {"infinity_dac", rec.af_infinity_dac},
                             {"starting_dac", rec.af_starting_dac},
                             {"infinity_margin", float_value(rec.af_infinity_margin)},
                             {"macro_margin", float_value(rec.af_macro_margin)}};
    }
    out["lens_shading"] = valid["lens_shading"] ? lens_shading(rec) : json(nullptr);
    out["pdaf"] = nullptr;
    out["pdccc"] = nullptr;
    // Both sections hang on the verdict of the one pdaf block, so they appear or stay null
    // together.
    if (valid["pdaf"]) {
        out["pdaf"] = {{"version", rec.VersionNum},
                       {"map_width", rec.MapWidth},
                       {"map_height", rec.MapHeight},
                       {"left", mesh_summary(cells_of(rec.Left_GainMap))},
                       {"right", mesh_summary(cells_of(rec.Right_GainMap))}};
        out["pdccc"] = {{"q_format", rec.pdccc_q_format},
                        {"width", rec.pdccc_width},
                        {"height", rec.pdccc_height},
                        {"coefficients",
                         std::vector<int>(std::begin(rec.pdccc_coeff), std::end(rec.pdccc_coeff))}};
    }
    // Reported whatever the verdicts are, unlike the sections above.
    out["items"] =
        std::vector<uint32_t>(std::begin(rec.calibration_items), std::end(rec.calibration_items));
    out["export"] = export_file(run, device);

    // A list of pairs and not an object, so the order and a property set twice both survive.
    json set = json::array();
    for (const auto &[name, value] : run.properties_set) {
        set.push_back({{"name", name}, {"value", value}});
    }
    out["properties_set"] = set;
    // The state handed in with device, which may differ from "published": that one holds what this
    // run itself set.
    out["status"] = {{hostemu::STATUS_PROPERTY, optional_text(device.status)},
                     {hostemu::STATUS_VALUE_PROPERTY, optional_text(device.status_value)}};

    json log = json::array();
    for (const host::log_entry &e : run.log) {
        log.push_back({{"prio", e.prio}, {"tag", e.tag}, {"text", e.text}});
    }
    out["log"] = log;
    out["log_lines_lost"] = run.log_dropped;
    return out;
}

// A run that published nothing holds null here, which is unequal to ok and so counts as failed.
bool published_ok(const nlohmann::json &described)
{
    return described["published"] == hostemu::STATUS_OK;
}

} // namespace inspection
