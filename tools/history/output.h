// The history's views turned into what the history command writes: text for people, a
// CSV (RFC 4180, CRLF), a JSON document, and a page whose charts are drawn as the lot
// page draws its own. Each view's four forms come from the same record.
#ifndef ZORBEL_OTP_HISTORY_OUTPUT_H
#define ZORBEL_OTP_HISTORY_OUTPUT_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "history/views.h"

namespace history {

// What every form says of where the view came from.
struct view_source {
    std::string history; // the history as the user named it, a password masked
    selection selected;
    bool since_given = false;
    bool until_given = false;
    const std::map<int64_t, run_record> *runs = nullptr;
};

// The four forms of a view. nlohmann::json's moves do not throw; its assignment, taking
// a value, hides that from the check.
// NOLINTNEXTLINE(bugprone-exception-escape)
struct view_forms {
    std::string text;
    std::string csv;
    nlohmann::json json;
    std::string html;
};

view_forms yield_forms(const view_source &src, const yield_view &v);
// limits: where the limits came from, in words ("the limits of run 3
// (samples/limits.json)", "limits.json").
view_forms capability_forms(const view_source &src, const capability_view &v,
                            const std::string &limits);
view_forms trend_forms(const view_source &src, const std::vector<trend_view> &charts);
view_forms module_forms(const view_source &src, const std::string &asked, const module_view &v);

// A time of the history as ISO 8601 in UTC, to the second: "2024-06-10T06:13:20Z".
std::string time_text(int64_t us);
// The microseconds since 1970 UTC of "YYYY-MM-DD" (a day: its first microsecond, or with
// end_of_day its last) or "YYYY-MM-DDTHH:MM[:SS][Z]" (UTC); nullopt for any other text.
std::optional<int64_t> time_from_text(std::string_view text, bool end_of_day);

// The parts of the forms the views share.
namespace output {

// "%.6g"; the text of a figure for people.
std::string figure(double v);
std::string figure(std::optional<double> v); // "-" for none
// Capability indices with three decimals; "-" for none.
std::string index(std::optional<double> v);
// The shortest text that gives the number back exactly, for the CSV.
std::string exact(double v);
std::string exact(std::optional<double> v); // empty for none
nlohmann::json number_json(std::optional<double> v);
// "80.00%" of part in whole; "-" for a whole of 0.
std::string percent(size_t part, size_t whole);

// Rows of cells as columns two spaces apart, each line indented by two; right_aligned
// for each column.
std::string columns(const std::vector<std::vector<std::string>> &rows,
                    const std::vector<bool> &right_aligned);
// A CSV line of fields, quoted where they need it, ended with CRLF.
std::string csv_line(const std::vector<std::string> &fields);

// The first line of every text: what was read, from when to when.
std::string selection_words(const view_source &src);
nlohmann::json document(const view_source &src, const char *view);
// A whole page: title, the view's text, and its body (tables, charts).
std::string page(const std::string &title, const std::string &text, const std::string &body);

} // namespace output

} // namespace history

#endif
