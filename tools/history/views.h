// What a history answers, as plain records: the yield per group, the capability of each
// quantity with limits, a quantity's trend on a control chart, and a module's own
// record. Every view reads the checks within a span of check times, in check order
// (check time, then run, then the module's place in its run), and knows a module by the
// digest of its file.
#ifndef ZORBEL_OTP_HISTORY_VIEWS_H
#define ZORBEL_OTP_HISTORY_VIEWS_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "history/schema.h"
#include "spc/statistics.h"

namespace history {

// The checks a view reads: checked at since_us or later, and at until_us or earlier.
struct selection {
    int64_t since_us = std::numeric_limits<int64_t>::min();
    int64_t until_us = std::numeric_limits<int64_t>::max();
};

// A run as the history keeps it.
struct run_record {
    int64_t id = 0;
    int64_t started_us = 0;
    int64_t ended_us = 0;
    std::string host;
    std::string station;
    std::string command;
    std::optional<std::string> limits_path;
    std::optional<std::string> limits_text;
    std::optional<std::string> limits_sha256;
    std::string tool_version;
    std::string library_path;
    std::string library_build_id;
    int64_t modules = 0;
};
// Every run, by id.
std::map<int64_t, run_record> runs_of(history_db &db);

// A group of modules whose value is not decoded (its block not valid).
constexpr const char NOT_DECODED[] = "not decoded";

// What the yield is counted by.
enum class grouping { run, station, folder, module_id, lens_id, week };
struct grouping_name {
    grouping by;
    const char *name;
};
std::span<const grouping_name> groupings();

// One group's modules (distinct digests among its checks), its checks, and how many of
// its modules passed at their first check and at their last check in the group.
struct yield_row {
    std::string group;         // the station, folder, week, run id; empty for an id
    std::optional<int64_t> id; // grouping by module or lens id: the id; none: not decoded
    size_t modules = 0;
    size_t checks = 0;
    size_t first_passed = 0;
    size_t final_passed = 0;
    const run_record *run = nullptr; // grouping by run: the run
};
struct yield_view {
    grouping by = grouping::run;
    std::vector<yield_row> groups; // in the group's order: runs by id, ids by value, else by name
    yield_row total;               // every check selected
    size_t runs = 0;               // with a check selected
    std::optional<int64_t> first_check_us;
    std::optional<int64_t> last_check_us;
};
yield_view yield_of(history_db &db, const std::map<int64_t, run_record> &runs, const selection &s,
                    grouping by);
// A date's numbers as "YYYY-MM-DD" gives them, whether or not the day exists; nullopt for
// any other text.
struct date_parts {
    long year;
    long month;
    long day;
};
std::optional<date_parts> parts_of_date(std::string_view text);
// The whole number of exactly count digits at text[at]; nullopt for any other.
std::optional<long> digits_at(std::string_view text, size_t at, size_t count);

// The week of a production date "YYYY-MM-DD" as ISO 8601 numbers it, "2024-W20"; the
// date's text itself when it is no such date.
std::string iso_week(std::string_view date);

// A quantity a chart or a capability row is about: a value column, or a module's ratio
// against the golden sample's in per cent (100 (value / golden - 1)), as the golden
// rules of a limits file check it.
struct quantity {
    std::string name; // the column's name, or the golden rule's
    std::string column;
    std::string golden; // empty but for a golden quantity
    std::string unit;
};
// The quantity of that name the history holds: a numeric value column or a golden
// rule's; nullopt for any other name.
std::optional<quantity> quantity_named(const history_db &db, std::string_view name);
// Every name quantity_named takes.
std::vector<std::string> quantity_names(const history_db &db);

// A quantity with limits (at least one).
struct quantity_limits {
    quantity what;
    std::optional<double> lower;
    std::optional<double> upper;
};

struct capability_row {
    quantity_limits bounds;
    size_t n = 0;
    double mean = 0;
    std::optional<double> sigma_within;
    std::optional<double> sigma_overall;
    spc::capability indices;
};
struct capability_view {
    size_t subgroup = spc::SUBGROUP_MIN;
    size_t modules = 0; // distinct digests selected
    std::vector<capability_row> rows;
};
// Each module once, at its first check selected, in check order.
capability_view capability_in(history_db &db, const selection &s,
                              std::span<const quantity_limits> bounded, size_t subgroup);

// The order a trend's modules are charted in.
enum class trend_order { production_date, check_time };

// The module that opens a chart's point: the point itself for individuals, the first
// module of its subgroup otherwise.
struct point_module {
    int64_t checked_us = 0;
    std::string path;
    std::string sha256;
    std::string date; // its production date; empty when not decoded
};
struct trend_view {
    quantity what;
    trend_order order = trend_order::check_time;
    size_t subgroup = spc::SUBGROUP_MIN;
    size_t modules = 0;                      // charted: each module once, with a value (and a date)
    std::optional<spc::control_chart> chart; // none with too few modules
    std::vector<point_module> opening;       // of each point of the chart
};
trend_view trend_of(history_db &db, const selection &s, const quantity &what, trend_order order,
                    size_t subgroup);

// A value column as the history describes it (history_column).
struct column_info {
    std::string name;
    column_type type = column_type::text;
    hostemu::field_base base = hostemu::field_base::decimal;
    std::string unit;
    std::string label;
};
// The history's value columns, in the order of history_module.
std::vector<column_info> columns_of(history_db &db);

// One check of a module.
struct broken_record {
    std::string rule;
    std::string value;
    std::string allowed;
};
struct check_record {
    int64_t run_id = 0;
    int64_t ordinal = 0;
    int64_t checked_us = 0;
    std::string path;
    int64_t size = 0;
    std::string sha256;
    std::optional<std::string> published;
    std::optional<int64_t> error_mask;
    bool passed = false;
    std::vector<stored_value> values; // of each column of the view
    std::vector<broken_record> broken;
};
struct module_view {
    std::vector<column_info> columns;
    std::vector<check_record> checks; // in check order
};
// Every check selected of the module with that digest (hex), or else of what was
// recorded under that path (as the history keeps it: files::path_text).
module_view checks_of(history_db &db, const selection &s, std::string_view sha256,
                      std::string_view path);

} // namespace history

#endif
