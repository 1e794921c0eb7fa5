// What the history's forms share: times, numbers, columns, CSV lines, the document's
// head and the page's frame.
#include "history/output.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>

#include "lot/csv.h"
#include "lot/page.h"
#include "report/heatmaps.h"
#include "report/html.h"
#include "report/json.h"

namespace history {

// Holds the conversions and frames that the views' forms share. Times go between microseconds
// since 1970 and ISO text in UTC, numbers become figures for people or exact texts for the CSV,
// and rows become aligned columns or CSV lines. The header of the JSON document and the HTML page
// are built here too, both from what the caller passes in. The functions keep no state between
// calls, so they may be called in any order.
std::string time_text(int64_t us)
{
    constexpr int64_t US_PER_S = 1000000;
    // Rounds down for times before 1970 too: -1 us gives (-1 - 999999) / 1000000 = -1, the last
    // second of 1969. Plain division would cut towards zero and give 1970.
    const time_t seconds =
        static_cast<time_t>(us >= 0 ? us / US_PER_S : (us - US_PER_S + 1) / US_PER_S);
    struct tm t {};
    // A year too large for struct tm cannot be broken down, so the raw count is shown instead.
    if (gmtime_r(&seconds, &t) == nullptr) {
        return std::to_string(us) + " us";
    }
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &t);
    return text;
}

// Reads the date part first, then an optional time of day by fixed positions, and lets timegm and
// a conversion back decide whether the day exists.
std::optional<int64_t> time_from_text(std::string_view text, bool end_of_day)
{
    constexpr int64_t US_PER_S = 1000000;
    constexpr int64_t S_PER_DAY = 86400;
    constexpr size_t DATE_SIZE = 10;    // YYYY-MM-DD
    constexpr size_t MINUTES_SIZE = 16; // YYYY-MM-DDTHH:MM
    constexpr size_t SECONDS_SIZE = 19; // YYYY-MM-DDTHH:MM:SS
    const std::optional<date_parts> date = parts_of_date(text.substr(0, DATE_SIZE));
    if (!date) {
        return std::nullopt;
    }
    struct tm t {};
    t.tm_year = static_cast<int>(date->year) - 1900;
    t.tm_mon = static_cast<int>(date->month) - 1;
    t.tm_mday = static_cast<int>(date->day);
    // Exactly ten characters mean a day; any other length must carry a time as well, so a date
    // followed by Z alone is refused by the size test.
    const bool day_only = text.size() == DATE_SIZE;
    if (!day_only) {
        std::string_view rest = text;
        if (rest.back() == 'Z') {
            rest.remove_suffix(1);
        }
        if (rest.size() != MINUTES_SIZE && rest.size() != SECONDS_SIZE) {
            return std::nullopt;
        }
        const std::optional<long> hour = digits_at(rest, DATE_SIZE + 1, 2);
        const std::optional<long> minute = digits_at(rest, DATE_SIZE + 4, 2);
        // Seconds may be left out and then count as 0, while seconds that are present but not
        // digits leave second empty and refuse the text.
        const std::optional<long> second =
            rest.size() == SECONDS_SIZE ? digits_at(rest, MINUTES_SIZE + 1, 2) : 0;
        // The separators stand at 10, 13 and 16. The last is looked at only in the 19-character
        // form, because the shorter one ends before it.
        const bool shaped = rest[DATE_SIZE] == 'T' && rest[DATE_SIZE + 3] == ':' &&
                            (rest.size() == MINUTES_SIZE || rest[MINUTES_SIZE] == ':');
        if (!shaped || !hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59) {
            return std::nullopt;
        }
        t.tm_hour = static_cast<int>(*hour);
        t.tm_min = static_cast<int>(*minute);
        t.tm_sec = static_cast<int>(*second);
    }
    const time_t seconds = timegm(&t);
    // timegm moves a day that does not exist (February 30) on: such a text is refused.
    struct tm back {};
    if (seconds == static_cast<time_t>(-1) || gmtime_r(&seconds, &back) == nullptr ||
        back.tm_year != t.tm_year || back.tm_mon != t.tm_mon || back.tm_mday != t.tm_mday) {
        return std::nullopt;
    }
    const int64_t us = static_cast<int64_t>(seconds) * US_PER_S;
    // The last microsecond of the day makes an inclusive end: its start plus 86400000000 less 1. A
    // text with a time of day ignores end_of_day.
    return day_only && end_of_day ? us + S_PER_DAY * US_PER_S - 1 : us;
}

namespace output {

std::string figure(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

std::string figure(std::optional<double> v)
{
    return v ? figure(*v) : "-";
}

std::string index(std::optional<double> v)
{
    if (!v) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", *v);
    return text;
}

std::string exact(double v)
{
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, v);
    // to_chars writes no NUL, so the string is built from the two ends. Should the buffer not hold
    // the number, the rounded figure is given.
    return error == std::errc() ? std::string(text, end) : figure(v);
}

std::string exact(std::optional<double> v)
{
    return v ? exact(*v) : "";
}

nlohmann::json number_json(std::optional<double> v)
{
    return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}

std::string percent(size_t part, size_t whole)
{
    if (whole == 0) {
        return "-";
    }
    char text[32];
    // The division is done in doubles, since whole numbers would lose the fraction: 1 of 3 gives
    // "33.33%".
    std::snprintf(text, sizeof text, "%.2f%%",
                  100.0 * static_cast<double>(part) / static_cast<double>(whole));
    return text;
}

std::string columns(const std::vector<std::vector<std::string>> &rows,
                    const std::vector<bool> &right_aligned)
{
    // right_aligned fixes the number of columns: cells beyond it are neither measured nor written,
    // and a row may be shorter.
    std::vector<size_t> widths(right_aligned.size(), 0);
    for (const std::vector<std::string> &r : rows) {
        for (size_t c = 0; c < r.size() && c < widths.size(); ++c) {
            widths[c] = std::max(widths[c], r[c].size());
        }
    }
    std::string out;
    for (const std::vector<std::string> &r : rows) {
        std::string line = " ";
        for (size_t c = 0; c < r.size() && c < widths.size(); ++c) {
            const size_t pad = widths[c] - r[c].size();
            const bool last = c + 1 == r.size();
            // The blank that starts the line and this one make the indent; between cells, the
            // blank after one and this one before the next make the gap of two.
            line.append(" ");
            if (right_aligned[c]) {
                line.append(pad, ' ').append(r[c]);
            } else {
                // A last cell set to the left gets no padding, which keeps blanks off the line's
                // end.
                line.append(r[c]).append(last ? 0 : pad, ' ');
            }
            if (!last) {
                line.append(" ");
            }
        }
        out += line + "\n";
    }
    return out;
}

std::string csv_line(const std::vector<std::string> &fields)
{
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i) {
        // The comma goes before every field but the first, so empty fields still keep their place.
        if (i > 0) {
            out += ',';
        }
        lot::append_csv_field(out, fields[i]);
    }
    return out + "\r\n";
}

std::string selection_words(const view_source &src)
{
    std::string out;
    // The flags decide, not the times, as the bounds in selected are plain numbers that cannot say
    // they were not given. The words start with a blank so they can follow the history's name
    // directly.
    if (src.since_given) {
        out += " since " + time_text(src.selected.since_us);
    }
    if (src.until_given) {
        out += " until " + time_text(src.selected.until_us);
    }
    return out;
}

nlohmann::json document(const view_source &src, const char *view)
{
    nlohmann::json doc;
    doc["schema_version"] = report::JSON_SCHEMA_VERSION;
    doc["history"] = src.history;
    doc["view"] = view;
    doc["since"] = src.since_given ? nlohmann::json(time_text(src.selected.since_us)) : nullptr;
    doc["until"] = src.until_given ? nlohmann::json(time_text(src.selected.until_us)) : nullptr;
    return doc;
}

std::string page(const std::string &title, const std::string &text, const std::string &body)
{
    std::string out = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
                      report::escaped_html(title) + "</title><style>";
    out += report::page_style();
    out += lot::lot_page_style();
    out +=
        "</style></head><body>\n<h1>" + report::escaped_html(title) + "</h1>\n<pre class=\"lot\">";
    out += report::escaped_html(text);
    out += "</pre>\n";
    // The body goes in as it is, unlike the title and the text, so its maker must already have
    // escaped what it holds.
    out += body;
    return out + "</body></html>\n";
}

} // namespace output

} // namespace history
