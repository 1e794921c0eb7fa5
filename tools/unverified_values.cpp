// Unverified values of corrupt blocks, as JSON and as report lines.
#include "unverified_values.h"

#include <cstdio>
#include <vector>

#include "inspection.h"

namespace inspection {
namespace {

using nlohmann::json;

// The cells are widened to double because mesh_summary() is given a vector of doubles; the JSON
// then holds the summary and not the single cells.
template <typename T, size_t N> json cells(const std::array<T, N> &mesh)
{
    return mesh_summary(std::vector<double>(mesh.begin(), mesh.end()));
}

// A white-balance word and the ratio it stands for (word / 1023, single precision).
json ratio_word(uint16_t word)
{
    // The raw word stays beside the ratio because ratio() prints both. A word of 512 comes to
    // about 0.500489.
    return {{"word", word},
            {"ratio", float_value(static_cast<float>(word) / hostemu::WB_RATIO_SCALE)}};
}

std::string hex(std::span<const uint8_t> bytes)
{
    std::string out;
    for (uint8_t b : bytes) {
        // Room for two digits and the terminator, which is enough for any byte. The leading zero
        // is kept, so 0x0a gives 0a and the text is exactly twice as long as the input has bytes.
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

} // namespace

json unverified_values(const hostemu::block_layout &b, std::span<const uint8_t> img)
{
    using namespace hostemu;
    const stored_values v = read_stored_values(img);
    // Blocks are told apart by address, so b must be the very object the accessor returns: an
    // equal copy would match none of these tests and end at the blob below.
    if (&b == &module_info_block()) {
        // The year is stored as an offset from 2000, so 17 becomes 2017 and the report line can
        // print it as it stands.
        return {{"module_id", v.module_id},
                {"lens_id", v.lens_id},
                {"vcm_id", v.vcm_id},
                {"ois_vendor_id", v.ois_vendor_id},
                {"year", 2000 + v.year},
                {"month", v.month},
                {"day", v.day}};
    }
    if (&b == &white_balance_block()) {
        return {{"r_gr", ratio_word(v.wb_r_gr)},
                {"b_gb", ratio_word(v.wb_b_gb)},
                {"gb_gr", ratio_word(v.wb_gb_gr)},
                {"golden_r_gr", ratio_word(v.wb_golden_r_gr)},
                {"golden_b_gr", ratio_word(v.wb_golden_b_gr)},
                {"golden_gb_gr", ratio_word(v.wb_golden_gb_gr)}};
    }
    if (&b == &auto_focus_block()) {
        return {{"infinity", v.af_infinity}, {"macro", v.af_macro}};
    }
    if (&b == &lens_shading_block()) {
        return {{"r", cells(v.lsc[0])},
                {"gr", cells(v.lsc[1])},
                {"gb", cells(v.lsc[2])},
                {"b", cells(v.lsc[3])}};
    }
    if (&b == &pdaf_block()) {
        return {{"version", v.pdaf_version},
                {"map_width", v.pdaf_map_width},
                {"map_height", v.pdaf_map_height},
                {"left", cells(v.pdaf_left)},
                {"right", cells(v.pdaf_right)},
                {"pdccc",
                 {{"q_format", v.pdccc_q_format},
                  {"width", v.pdccc_width},
                  {"height", v.pdccc_height},
                  {"coefficients", v.pdccc_coeff}}}};
    }
    // Reached by a block that matched none of the tests above. subspan() does not check its range,
    // so img must hold at least DUALCAM_BLOB_OFFSET + DUALCAM_BLOB_SIZE bytes.
    return {{"blob", hex(img.subspan(DUALCAM_BLOB_OFFSET, DUALCAM_BLOB_SIZE))}};
}

} // namespace inspection

namespace reports {
namespace {

using nlohmann::json;

// The limit of 255 characters applies to each call, so the longer lines are joined as strings from
// several calls.
std::string format(const char *fmt, auto... args)
{
    char text[256];
    std::snprintf(text, sizeof text, fmt, args...);
    return text;
}

// A ratio that is text is shown as it is, since get<double>() would throw on it. The inner
// format() result is a temporary that lasts until the outer call has returned, so its c_str()
// stays valid. Word 512 with the value 0.500489 gives: R/Gr 512 (0.500489).
std::string ratio(const char *name, const json &w)
{
    const json &r = w["ratio"]["value"];
    return format("%s %u (%s)", name, w["word"].get<unsigned>(),
                  r.is_string() ? r.get<std::string>().c_str()
                                : format("%.6f", r.get<double>()).c_str());
}

std::string mesh(const char *name, const json &m)
{
    // Rounded to whole numbers for the line only: 812.6 shows as 813.
    return format("%s min %.0f max %.0f centre %.0f", name, m["min"].get<double>(),
                  m["max"].get<double>(), m["centre"].get<double>());
}

// key decides which members of v are read, so it must name the block whose unverified_values()
// made v. With a mismatch the lookups would ask a const json for keys it does not have, which is
// not checked.
std::string values_line(const std::string &key, const json &v)
{
    if (key == "module_info") {
        return format("id 0x%02x, lens 0x%02x, VCM 0x%02x, OIS vendor 0x%02x, made %d/%02d/%02d",
                      v["module_id"].get<unsigned>(), v["lens_id"].get<unsigned>(),
                      v["vcm_id"].get<unsigned>(), v["ois_vendor_id"].get<unsigned>(),
                      v["year"].get<int>(), v["month"].get<int>(), v["day"].get<int>());
    }
    if (key == "white_balance") {
        return ratio("R/Gr", v["r_gr"]) + ", " + ratio("B/Gb", v["b_gb"]) + ", " +
               ratio("Gb/Gr", v["gb_gr"]) + ", golden " + ratio("R/Gr", v["golden_r_gr"]) + ", " +
               ratio("B/Gr", v["golden_b_gr"]) + ", " + ratio("Gb/Gr", v["golden_gb_gr"]);
    }
    if (key == "auto_focus") {
        return format("infinity %d, macro %d", v["infinity"].get<int>(), v["macro"].get<int>());
    }
    if (key == "lens_shading") {
        return mesh("R", v["r"]) + "; " + mesh("Gr", v["gr"]) + "; " + mesh("Gb", v["gb"]) + "; " +
               mesh("B", v["b"]);
    }
    if (key == "pdaf") {
        const json &p = v["pdccc"];
        return format("version %d, map %d x %d; ", v["version"].get<int>(),
                      v["map_width"].get<int>(), v["map_height"].get<int>()) +
               mesh("left", v["left"]) + "; " + mesh("right", v["right"]) +
               format("; PDCCC Q format %d, %d x %d", p["q_format"].get<int>(),
                      p["width"].get<int>(), p["height"].get<int>());
    }
    // Any key not named above lands here and needs a blob. The 32 hex digits are its first 16
    // bytes; substr() returns a shorter blob whole.
    return "blob starts " + v["blob"].get<std::string>().substr(0, 32);
}

} // namespace

std::string unverified_lines(const json &run)
{
    std::string out;
    for (const json &b : run["blocks"]) {
        // The key's presence marks a block with unverified values, and it has to be tested before
        // the const lookup below.
        if (!b.contains("unverified")) {
            continue;
        }
        // out is empty only until the first such block, so the heading appears once, and not at
        // all when there is none.
        if (out.empty()) {
            out = "Stored in blocks that failed their checksum (read by the tool, unverified):\n";
        }
        out += "  " + b["title"].get<std::string>() + ": " +
               values_line(b["block"].get<std::string>(), b["unverified"]) + "\n";
    }
    return out;
}

} // namespace reports
