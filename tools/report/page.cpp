// The page of single dumps.
#include "report/page.h"

#include <cstdio>

#include "files/path_text.h"
#include "report/heatmaps.h"
#include "report/html.h"
#include "report/text.h"

namespace report {
namespace {

// At least two lowercase digits, so 5 becomes "0x05" and 200 becomes "0xc8".
std::string hex_byte(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%02x", value);
    return text;
}

// The result goes into a class attribute unescaped, and a space in it would make two classes, so
// the verdict names used here have to stay single words.
std::string verdict_class(hostemu::block_verdict v)
{
    return v == hostemu::block_verdict::not_in_image ? "v-not"
                                                     : std::string("v-") + verdict_name(v);
}

// Each text starts with a space because blocks_table joins it straight onto the hex error bit, as
// in "0x04 set".
const char *bit_state(const std::optional<bool> &set)
{
    if (!set) {
        return " unknown";
    }
    return *set ? " set" : " clear";
}

std::string blocks_table(const run::judged_dump &d)
{
    std::string out = "<table class=\"blocks\"><tr><th>block</th><th>flag</th>"
                      "<th>verdict</th><th>error bit</th></tr>";
    for (const run::block_judgement &b : d.blocks) {
        out += "<tr class=\"" + verdict_class(b.verdict) + "\"><td>" +
               escaped_html(b.layout->title) + "</td><td>" +
               (b.flag ? hex_byte(*b.flag) : std::string("--")) + "</td><td>" +
               escaped_html(verdict_name(b.verdict)) + "</td><td>" + hex_byte(b.layout->error_bit) +
               bit_state(b.error_bit_set) + "</td></tr>";
    }
    return out + "</table>";
}

} // namespace

// The head leaves its "dump" and "summary" divs open for add to close after the report. The maps
// are packed as finished JSON text, so add can store them without parsing them again.
std::string dumps_page::point(const run::judged_dump &d)
{
    nlohmann::json p = nlohmann::json::object();
    p["head"] = "<h2>" + escaped_html(files::shown_name(d.dump->path)) +
                "</h2>\n<div class=\"dump\"><div class=\"summary\">" + blocks_table(d);
    p["maps"] = maps_of(d).dump();
    const std::vector<uint8_t> bytes = nlohmann::json::to_msgpack(p);
    return {bytes.begin(), bytes.end()};
}

void dumps_page::add(std::string_view point, const std::string &report_html)
{
    const nlohmann::json p = nlohmann::json::from_msgpack(point.begin(), point.end());
    // The first closing div ends "summary", the last one "dump", both opened in point. The report
    // is inserted as it stands, so it must arrive escaped. The figures take count_ before it
    // grows, which keeps their index equal to the dump's place in maps_.
    sections_ += p["head"].get<std::string>() + "<pre>" + report_html + "</pre></div>\n" +
                 heatmap_figures(count_) + "</div>\n";
    maps_.push_back(p["maps"].get<std::string>());
    ++count_;
}

std::string dumps_page::html() const
{
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                       "<title>EEPROM dump inspection</title><style>";
    page += page_style();
    page += "</style></head><body>\n<h1>EEPROM dump inspection</h1>\n";
    page += page_controls();
    page += sections_;
    append_heatmap_script(page, maps_);
    return page + "</body></html>\n";
}

} // namespace report
