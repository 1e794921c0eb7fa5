// The three forms of the inspect report, all drawn from the described runs.
#ifndef ZORBEL_OTP_REPORTS_H
#define ZORBEL_OTP_REPORTS_H

#include <string>

#include <nlohmann/json.hpp>

namespace reports {

// The report for people, one described run.
std::string text_report(const nlohmann::json &run);

// The library's log lines of one run as the device's log viewer shows them.
std::string log_lines(const nlohmann::json &run);

// One self-contained page for every run of the document (its "dumps" array).
std::string html_page(const nlohmann::json &document);

} // namespace reports

#endif
