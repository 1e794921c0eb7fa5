// The yield view's forms: a table of groups with their modules, checks and first and
// final passes; on the page, both yields of each group as bars.
#include <algorithm>
#include <cstdio>

#include "history/output.h"
#include "lot/charts.h"
#include "report/html.h"

namespace history {
namespace {

const char *grouping_text(grouping by)
{
    // The names come from the views' own table, so headings, the JSON field "by" and the chart
    // agree on them.
    for (const grouping_name &g : groupings()) {
        if (g.by == by) {
            return g.name;
        }
    }
    return "";
}

// A group's name: an id in hex as the field table shows ids ("0x22").
std::string group_name(const yield_row &r, grouping by)
{
    if (by != grouping::module_id && by != grouping::lens_id) {
        return r.group;
    }
    // A module or lens group without an id is the one whose value was null or whose column the
    // history lacks.
    if (!r.id) {
        return NOT_DECODED;
    }
    char text[32];
    // At least two digits: 5 becomes "0x05" and 34 "0x22". The cast shows a negative id as its
    // 64-bit pattern, 16 digits, which still fits the buffer.
    std::snprintf(text, sizeof text, "0x%02llx", static_cast<unsigned long long>(*r.id));
    return text;
}

// The cells naming a group: a run's id, start and station; else its name.
std::vector<std::string> group_cells(const yield_row &r, grouping by)
{
    if (by != grouping::run) {
        return {group_name(r, by)};
    }
    // Three cells whether or not the run's record is known, because the row must be as wide as
    // group_headings makes the head.
    return {r.group, r.run != nullptr ? time_text(r.run->started_us) : "",
            r.run != nullptr ? r.run->station : ""};
}

std::vector<std::string> group_headings(grouping by)
{
    if (by == grouping::run) {
        return {"run", "started", "station"};
    }
    return {grouping_text(by)};
}

// The order must follow COUNT_HEADINGS, since the text table and the CSV pair the two by position.
// Both percentages are of modules, not of checks.
std::vector<std::string> count_cells(const yield_row &r)
{
    return {std::to_string(r.modules),      std::to_string(r.checks),
            std::to_string(r.first_passed), output::percent(r.first_passed, r.modules),
            std::to_string(r.final_passed), output::percent(r.final_passed, r.modules)};
}

const std::vector<std::string> COUNT_HEADINGS = {"modules",     "checks",     "first_pass",
                                                 "first_yield", "final_pass", "final_yield"};

std::string head_line(const view_source &src, const yield_view &v)
{
    std::string out =
        "History " + src.history + output::selection_words(src) + ": " + std::to_string(v.runs) +
        (v.runs == 1 ? " run, " : " runs, ") + std::to_string(v.total.checks) +
        (v.total.checks == 1 ? " check" : " checks") + " of " + std::to_string(v.total.modules) +
        (v.total.modules == 1 ? " module" : " modules");
    // Both times are missing when no check was selected, and the line then ends after the counts.
    if (v.first_check_us && v.last_check_us) {
        out += ", " + time_text(*v.first_check_us) + " to " + time_text(*v.last_check_us);
    }
    return out + "\n";
}

std::string text_of(const view_source &src, const yield_view &v)
{
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> head = group_headings(v.by);
    // Taken before the count headings are appended, so it is the number of naming columns: 3 by
    // run, 1 otherwise. The total row and the alignment below depend on it.
    const size_t naming = head.size();
    head.insert(head.end(), COUNT_HEADINGS.begin(), COUNT_HEADINGS.end());
    rows.push_back(head);
    for (const yield_row &r : v.groups) {
        std::vector<std::string> cells = group_cells(r, v.by);
        for (std::string &c : cells) {
            // Only the text table shows a dash; the CSV leaves such a cell empty.
            c = c.empty() ? "-" : c; // a run kept without a station
        }
        const std::vector<std::string> counts = count_cells(r);
        cells.insert(cells.end(), counts.begin(), counts.end());
        rows.push_back(cells);
    }
    // The total row has as many naming cells as the rest, with "all" in the first, so its counts
    // stand under the right headings.
    std::vector<std::string> total(naming, "");
    total[0] = "all";
    const std::vector<std::string> counts = count_cells(v.total);
    total.insert(total.end(), counts.begin(), counts.end());
    rows.push_back(total);
    // Names are aligned left and counts right; there must be one flag for each column of the head.
    std::vector<bool> right(naming, false);
    right.insert(right.end(), COUNT_HEADINGS.size(), true);
    return head_line(src, v) + "Yield by " + grouping_text(v.by) +
           " (a module is the digest of its file; first pass: it passed at its first check in "
           "the group; final: at its last):\n" +
           output::columns(rows, right);
}

std::string csv_of(const yield_view &v)
{
    std::vector<std::string> head = group_headings(v.by);
    head.insert(head.end(), COUNT_HEADINGS.begin(), COUNT_HEADINGS.end());
    std::string out = output::csv_line(head);
    // Group rows and the total row go through the same steps, which keeps their columns alike.
    const auto row_of = [&](const std::vector<std::string> &names, const yield_row &r) {
        std::vector<std::string> cells = names;
        const std::vector<std::string> counts = count_cells(r);
        cells.insert(cells.end(), counts.begin(), counts.end());
        return output::csv_line(cells);
    };
    for (const yield_row &r : v.groups) {
        out += row_of(group_cells(r, v.by), r);
    }
    std::vector<std::string> total(group_headings(v.by).size(), "");
    total[0] = "all";
    return out + row_of(total, v.total);
}

nlohmann::json counts_json(const yield_row &r)
{
    const auto fraction = [&](size_t part) {
        // With no modules there is no yield, so it is null rather than a division by zero.
        // Otherwise it is a fraction: 45 of 50 gives 0.9, where the table and the chart use per
        // cent.
        return r.modules == 0
                   ? nlohmann::json(nullptr)
                   : nlohmann::json(static_cast<double>(part) / static_cast<double>(r.modules));
    };
    return {{"modules", r.modules},         {"checks", r.checks},
            {"first_pass", r.first_passed}, {"first_yield", fraction(r.first_passed)},
            {"final_pass", r.final_passed}, {"final_yield", fraction(r.final_passed)}};
}

nlohmann::json json_of(const view_source &src, const yield_view &v)
{
    nlohmann::json doc = output::document(src, "yield");
    doc["by"] = grouping_text(v.by);
    doc["runs"] = v.runs;
    // The key is present even for an empty selection, with null as its value.
    doc["first_check"] = v.first_check_us ? nlohmann::json(time_text(*v.first_check_us)) : nullptr;
    doc["last_check"] = v.last_check_us ? nlohmann::json(time_text(*v.last_check_us)) : nullptr;
    nlohmann::json groups = nlohmann::json::array();
    for (const yield_row &r : v.groups) {
        nlohmann::json g = counts_json(r);
        g["group"] = group_name(r, v.by);
        // These two keys are left out for other groupings and for a run whose record is not known,
        // so a reader must not count on them.
        if (v.by == grouping::run && r.run != nullptr) {
            g["started"] = time_text(r.run->started_us);
            g["station"] = r.run->station;
        }
        groups.push_back(std::move(g));
    }
    doc["groups"] = std::move(groups);
    doc["total"] = counts_json(v.total);
    return doc;
}

// Both yields of every group as bars, a row a group.
std::string chart_of(const yield_view &v)
{
    constexpr size_t ROWS_MAX = 40; // more groups than this make no chart to read
    // An empty string leaves the chart out; the page still has the table, which lists the groups
    // however many there are.
    if (v.groups.empty() || v.groups.size() > ROWS_MAX) {
        return "";
    }
    constexpr double BAR = 0.35;
    std::vector<std::string> rows;
    for (const yield_row &r : v.groups) {
        rows.push_back(group_name(r, v.by));
    }
    lot::svg_chart chart("yield", {0, 100}, "yield (%)", {0, 1}, grouping_text(v.by), rows);
    for (size_t i = 0; i < v.groups.size(); ++i) {
        const yield_row &r = v.groups[i];
        // Each group has a row one unit high, and the first gets the highest place: of three
        // groups, they lie at 2.5, 1.5 and 0.5.
        const double middle = static_cast<double>(v.groups.size() - i) - 0.5;
        const auto yield = [&](size_t part) {
            // A bar needs a number, so a group without modules is drawn at 0.
            return r.modules == 0
                       ? 0.0
                       : 100.0 * static_cast<double>(part) / static_cast<double>(r.modules);
        };
        const std::string name = group_name(r, v.by);
        // The first pass lies above the middle and the final below it. Around 2.5 they fill 2.15
        // to 2.85, and the next row's pair ends at 1.85, which leaves a gap of 0.3 between groups.
        chart.bar(0, yield(r.first_passed), middle, middle + BAR, lot::group_colour(0),
                  name + ": first pass " + output::percent(r.first_passed, r.modules));
        chart.bar(0, yield(r.final_passed), middle - BAR, middle, lot::group_colour(2),
                  name + ": final " + output::percent(r.final_passed, r.modules));
    }
    return "<div class=\"charts\">\n" +
           lot::chart_figure("Yield by " + std::string(grouping_text(v.by)), chart,
                             lot::legend_swatch(lot::group_colour(0), "first pass") +
                                 lot::legend_swatch(lot::group_colour(2), "final")) +
           "</div>\n";
}

} // namespace

view_forms yield_forms(const view_source &src, const yield_view &v)
{
    view_forms f;
    // The text is made first because the page below takes f.text as its table, so both show the
    // same figures.
    f.text = text_of(src, v);
    f.csv = csv_of(v);
    f.json = json_of(src, v);
    f.html = output::page("EEPROM history: yield", f.text, chart_of(v));
    return f;
}

} // namespace history
