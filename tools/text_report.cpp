// The inspect report for people.
#include <cstdio>
#include <iterator>
#include <sstream>
#include <string>

#include "inspection.h"
#include "reports.h"
#include "unverified_values.h"

namespace reports {
namespace {

using nlohmann::json;

// What each of the record's six item words stands for, in record order.
constexpr const char *ITEM_NAMES[] = {"dpc", "afc", "wbc", "lsc", "insensor", "ois"};

// The arguments go through C varargs, so each must be a plain value matching its conversion in
// fmt: a std::string is passed as c_str(), a JSON value as get<T>(). snprintf cuts the text at 511
// characters and still terminates it.
std::string format(const char *fmt, auto... args)
{
    char text[512];
    std::snprintf(text, sizeof text, fmt, args...);
    return text;
}

// Null has to be caught first, since get<unsigned>() would throw on it. A value is padded to two
// digits, so 5 gives 0x05.
std::string hex_byte(const json &v)
{
    return v.is_null() ? std::string("--") : format("0x%02x", v.get<unsigned>());
}

// A value that is already text is passed through unchanged, because get<double>() would throw on
// it. A number gets six decimals: 0.5 prints as 0.500000.
std::string number(const json &v)
{
    if (v.is_string()) {
        return v.get<std::string>();
    }
    return format("%.6f", v.get<double>());
}

// Joins all of a block's checksums into one table cell. Two of them named a and b, the first
// stored and computed as 0x1a and the second not checked, give: a 0x1a/0x1a, b off. A single
// checksum is shown without its name.
std::string checksums(const json &block)
{
    std::string out;
    for (const json &c : block["checksums"]) {
        if (!out.empty()) {
            out += ", ";
        }
        if (block["checksums"].size() > 1) {
            out += c["name"].get<std::string>() + " ";
        }
        // Tested before checked, so a block outside the dump shows dashes whatever its checked
        // member says, and off is left for blocks that are in the dump.
        if (!block["in_dump"].get<bool>()) {
            out += "--";
        } else if (!c["checked"].get<bool>()) {
            out += "off";
        } else {
            out += hex_byte(c["stored"]) + "/" + hex_byte(c["computed"]);
        }
    }
    return out;
}

// The fixed widths line up the meshes of one block under each other; a value wider than its field
// pushes the rest to the right and is not cut.
void mesh_line(std::ostringstream &out, const char *name, const json &m)
{
    out << format("  %-6s min %7.1f  max %7.1f  mean %9.3f  centre %7.1f\n", name,
                  m["min"].get<double>(), m["max"].get<double>(), m["mean"].get<double>(),
                  m["centre"].get<double>());
}

// Null is a third answer and not the same as a clear bit: with nothing published there is no mask
// to look in.
const char *bit_state(const json &set)
{
    if (set.is_null()) {
        return "unknown";
    }
    return set.get<bool>() ? "set" : "clear";
}

std::string text_or_unset(const json &v)
{
    return v.is_null() ? std::string("(not set)") : v.get<std::string>();
}

} // namespace

std::string log_lines(const json &run)
{
    std::string out;
    for (const json &e : run["log"]) {
        out += inspection::logcat_line(e["prio"].get<int>(), e["tag"].get<std::string>(),
                                       e["text"].get<std::string>());
    }
    return out;
}

// run must carry each key that is looked up here, with null for a part that was not decoded:
// operator[] on a const json does not check for a missing key. Hex goes through format(), so the
// stream stays in decimal and its base never has to be set back.
std::string text_report(const json &run)
{
    std::ostringstream out;
    out << "Dump " << run["dump"].get<std::string>() << ": " << run["dump_size"].get<size_t>()
        << " bytes, " << run["bytes_read"].get<size_t>() << " read\n";
    if (run["bytes_past_image_ignored"].get<bool>()) {
        out << (run["file_size"].is_null() ? "  bytes past 4954 ignored (size unknown)\n"
                                           : "  bytes past 4954 ignored\n");
    }
    for (const json &r : run["reads"]) {
        out << format("  read slave 0x%02x from %u: %u of %u bytes\n",
                      r["slave_address"].get<unsigned>(), r["register_address"].get<unsigned>(),
                      r["delivered"].get<unsigned>(), r["requested"].get<unsigned>());
    }
    out << "  power-up " << run["power_up_steps"].get<unsigned>() << " step(s), power-down "
        << run["power_down_steps"].get<unsigned>() << " step(s)\n";
    out << "Blocks (flag, checksum stored/computed, verdict, bit in the published error mask):\n";
    for (const json &b : run["blocks"]) {
        // The temporary strings behind the c_str() calls live until the whole statement ends, so
        // the pointers stay valid inside format(). The checksum cell is padded to 36 characters; a
        // longer one shifts the columns after it.
        out << format("  %-14s %-5s %-36s %-16s 0x%02x %s\n", b["title"].get<std::string>().c_str(),
                      hex_byte(b["flag"]).c_str(), checksums(b).c_str(),
                      b["verdict"].get<std::string>().c_str(), b["error_bit"].get<unsigned>(),
                      bit_state(b["error_bit_set"]));
    }
    // Streamed without a test, because the text is empty when no block carries unverified values.
    out << unverified_lines(run);

    const json &m = run["module_info"];
    if (m.is_null()) {
        out << "Module: not decoded\n";
    } else {
        out << format("Module: id 0x%02x, lens 0x%02x, VCM 0x%02x, OIS vendor 0x%02x, made "
                      "%04d-%02d-%02d (logged as %s)\n",
                      m["module_id"].get<unsigned>(), m["lens_id"].get<unsigned>(),
                      m["vcm_id"].get<unsigned>(), m["ois_vendor_id"].get<unsigned>(),
                      m["year"].get<int>(), m["month"].get<int>(), m["day"].get<int>(),
                      m["logged_date"].get<std::string>().c_str());
    }
    const json &wb = run["white_balance"];
    if (wb.is_null()) {
        out << "White balance: not decoded\n";
    } else {
        out << "White balance: R/Gr " << number(wb["r_over_gr"]["value"]) << ", B/Gb "
            << number(wb["b_over_gb"]["value"]) << ", Gr/Gb " << number(wb["gr_over_gb"]["value"])
            << "; golden R/Gr " << number(wb["golden_r_over_gr"]["value"]) << ", B/Gr "
            << number(wb["golden_b_over_gr"]["value"]) << ", Gb/Gr "
            << number(wb["golden_gb_over_gr"]["value"]) << "\n";
    }
    const json &af = run["auto_focus"];
    if (af.is_null()) {
        out << "Auto focus: not decoded\n";
    } else {
        out << "Auto focus: macro " << af["macro_dac"].get<int>() << ", infinity "
            << af["infinity_dac"].get<int>() << ", start " << af["starting_dac"].get<int>()
            << ", margins infinity " << number(af["infinity_margin"]["value"]) << " macro "
            << number(af["macro_margin"]["value"]) << "\n";
    }
    const json &lsc = run["lens_shading"];
    if (lsc.is_null()) {
        out << "Lens shading: not decoded\n";
    } else {
        out << "Lens shading: " << lsc["mesh_size"].get<int>() << " cells a channel, 13 x 17, "
            << (lsc["tables_identical"].get<bool>() ? "four equal tables" : "tables differ")
            << "\n";
        mesh_line(out, "R", lsc["channels"]["r"]);
        mesh_line(out, "Gr", lsc["channels"]["gr"]);
        mesh_line(out, "Gb", lsc["channels"]["gb"]);
        mesh_line(out, "B", lsc["channels"]["b"]);
    }
    const json &pdaf = run["pdaf"];
    if (pdaf.is_null()) {
        out << "PDAF: not decoded\n";
    } else {
        out << "PDAF: version " << pdaf["version"].get<int>() << ", map "
            << pdaf["map_width"].get<int>() << " x " << pdaf["map_height"].get<int>() << "\n";
        mesh_line(out, "left", pdaf["left"]);
        mesh_line(out, "right", pdaf["right"]);
        // pdccc gets no null test of its own: this branch counts on it being filled whenever pdaf
        // is.
        const json &p = run["pdccc"];
        out << "PDCCC: Q format " << p["q_format"].get<int>() << ", width " << p["width"].get<int>()
            << ", height " << p["height"].get<int>() << ", " << p["coefficients"].size()
            << " coefficients\n";
    }
    out << "Items:";
    for (size_t i = 0; i < run["items"].size(); ++i) {
        // The index is checked against the names, so an item beyond the sixth prints as a question
        // mark with its value instead of reading past the array.
        out << (i == 0 ? " " : ", ") << (i < std::size(ITEM_NAMES) ? ITEM_NAMES[i] : "?") << " "
            << run["items"][i].get<unsigned>();
    }
    out << "\n";
    const json &ex = run["export"];
    if (!ex["exists"].get<bool>()) {
        out << "Export: none at " << ex["path"].get<std::string>() << "\n";
    } else {
        out << "Export: " << ex["path"].get<std::string>() << ", " << ex["size"].get<size_t>()
            << " bytes, "
            << (ex["written_by_this_run"].get<bool>() ? "written by this run"
                                                      : "left from an earlier run")
            << "\n";
    }
    // items() walks the object in its own order, which for nlohmann::json is sorted by key and not
    // the order in which the properties were set.
    for (const auto &[name, value] : run["status"].items()) {
        out << "Property " << name << " = " << text_or_unset(value) << "\n";
    }
    out << "Published: " << text_or_unset(run["published"]);
    // Only a null mask is left out. A mask of zero, as after a published ok, still prints as 0x00.
    if (!run["error_mask"].is_null()) {
        out << format(", error mask 0x%02x", run["error_mask"].get<unsigned>());
    }
    out << "\n";
    return out.str();
}

} // namespace reports
