// The three forms of the inspect report, all drawn from the described runs.
#ifndef ZORBEL_OTP_REPORTS_H
#define ZORBEL_OTP_REPORTS_H

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

namespace reports {

// The report for people, one described run.
std::string text_report(const nlohmann::json &run);

// The library's log lines of one run as the device's log viewer shows them.
std::string log_lines(const nlohmann::json &run);

// One self-contained page for every run of the document (its "dumps" array).
std::string html_page(const nlohmann::json &document);

// Pieces of that page which the lot page shares: its style, its options, the six
// heatmap figures of the dump at index in the data, and the data with the script that
// draws them (one {"lens_shading", "pdaf"} object per dump, shaped as described).
std::string page_style();
std::string page_controls();
std::string heatmap_figures(size_t index);
std::string heatmap_script(const nlohmann::json &data);
std::string escaped_html(const std::string &text);

} // namespace reports

#endif
