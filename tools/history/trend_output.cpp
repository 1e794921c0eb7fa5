// The trend view's forms: for each order (production date, check time) the control
// chart's centre and limits, the points that broke each Western Electric rule and the
// ranges beyond their limits; the CSV and JSON every point; on the page, both charts.
#include "history/output.h"
#include "lot/charts.h"
#include "report/html.h"

namespace history {
namespace {

// Turns trend views that are already computed into text, JSON, CSV and an HTML page. trend_forms
// walks the views once for the text, the JSON and the figures, while csv_of makes its own pass
// over them. A view without a chart still gets a heading in the text and a JSON entry, but no CSV
// row and no figure. A zero-based index p ties the parts of a chart together: points, rules and
// the view's opening modules share it, and readers see p + 1. Ranges go through range_at and
// range_beyond_at, since individuals store them one place earlier.
constexpr size_t LISTED_MAX = 20;   // points named per rule in the text
constexpr size_t CIRCLES_MAX = 500; // a chart of more points draws them as a line
// Caps the red markers of one chart. Flagged points past the cap get no marker at all: a series
// with more than 1000 of them is also over CIRCLES_MAX, so the plain circle is not drawn either.
constexpr size_t FLAGGED_DRAWN_MAX = 1000;
constexpr const char FLAGGED_COLOUR[] = "#d62728";
constexpr const char CENTRE_COLOUR[] = "#2ca02c";

// The rule number is both what readers see and the argument to spc::we_rule_bit, so it has to
// follow the numbering used there.
struct rule_words {
    size_t rule;
    const char *words;
};
constexpr rule_words RULES[] = {
    {1, "a point beyond 3 sigma"},
    {2, "2 of 3 in a row beyond 2 sigma, on one side"},
    {3, "4 of 5 in a row beyond 1 sigma, on one side"},
    {4, "8 in a row on one side of the centre"},
};
// A rule added to or removed from spc stops the build here until the table has as many entries.
static_assert(std::size(RULES) == spc::WE_RULE_COUNT);

// The spelling for machines: it goes into the CSV, the JSON and the chart's id, so changing it
// changes what consumers of those forms match on. order_words is the spelling for sentences.
const char *order_name(trend_order o)
{
    return o == trend_order::production_date ? "production_date" : "check_time";
}

const char *order_words(trend_order o)
{
    return o == trend_order::production_date ? "production date" : "check time";
}

// The smallest subgroup size stands for individuals, whose ranges are taken between neighbours. A
// subgroup of 5 reads "means of subgroups of 5 modules in a row, with their ranges".
std::string kind_words(size_t subgroup)
{
    return subgroup == spc::SUBGROUP_MIN ? std::string("individuals, with moving ranges of 2")
                                         : "means of subgroups of " + std::to_string(subgroup) +
                                               " modules in a row, with their ranges";
}

// The range of point p (0-based), if it has one: individuals have none at the first.
std::optional<double> range_at(const spc::control_chart &c, size_t p)
{
    if (c.subgroup == spc::SUBGROUP_MIN) {
        // A moving range needs a point before it, so ranges[0] belongs to the second point: p = 1
        // reads ranges[0], p = 2 reads ranges[1].
        return p == 0 ? std::nullopt : std::optional<double>(c.ranges[p - 1]);
    }
    return c.ranges[p];
}

bool range_beyond_at(const spc::control_chart &c, size_t p)
{
    if (c.subgroup == spc::SUBGROUP_MIN) {
        // The test of p comes first because p - 1 on an unsigned zero would wrap round to a huge
        // index. The first individual therefore counts as not beyond.
        return p > 0 && c.range_beyond[p - 1];
    }
    return c.range_beyond[p];
}

// Needs an entry in t.opening for point p. With subgroups the point is a mean of several modules,
// so the one named is introduced by "from". The date is left out when empty.
std::string point_words(const trend_view &t, size_t p)
{
    const point_module &m = t.opening[p];
    return std::to_string(p + 1) + " (" + (t.subgroup == spc::SUBGROUP_MIN ? "" : "from ") +
           m.path + (m.date.empty() ? "" : ", made " + m.date) + ", checked " +
           time_text(m.checked_us) + ")";
}

// "none", or the count and the first points named.
std::string listed(const trend_view &t, const std::vector<size_t> &points)
{
    if (points.empty()) {
        return "none";
    }
    std::string out =
        std::to_string(points.size()) + (points.size() == 1 ? " point: " : " points: ");
    for (size_t i = 0; i < points.size() && i < LISTED_MAX; ++i) {
        out += (i == 0 ? "" : ", ") + point_words(t, points[i]);
    }
    // With 23 points the first 20 are named and the text ends in ", and 3 more"; the count in
    // front is still the full 23.
    if (points.size() > LISTED_MAX) {
        out += ", and " + std::to_string(points.size() - LISTED_MAX) + " more";
    }
    return out;
}

std::string text_of(const view_source &src, const trend_view &t)
{
    std::string out = "History " + src.history + output::selection_words(src) + ": trend of " +
                      t.what.name + " by " + order_words(t.order) + ", " +
                      std::to_string(t.modules) + (t.modules == 1 ? " module" : " modules") +
                      " (each at its first check), " + kind_words(t.subgroup) + "\n";
    // Has to come before the chart is dereferenced below. The heading with the number of modules
    // is kept, so the reader sees how few there were.
    if (!t.chart) {
        return out + "  too few modules for a chart\n";
    }
    const spc::control_chart &c = *t.chart;
    out += "  " + std::to_string(c.points.size()) + " points, centre " + output::figure(c.centre) +
           ", control limits " + output::figure(c.lower) + " .. " + output::figure(c.upper) +
           " (3 sigma of a point; sigma within " + output::figure(c.sigma) + ")\n";
    out += std::string("  ") + (c.subgroup == spc::SUBGROUP_MIN ? "moving ranges" : "ranges") +
           ": centre " + output::figure(c.range_centre) + ", limits " +
           output::figure(c.range_lower) + " .. " + output::figure(c.range_upper) + "\n";
    // Each rule collects its points separately, so a point that broke rules 1 and 3 is listed
    // under both.
    for (const rule_words &r : RULES) {
        std::vector<size_t> broke;
        for (size_t p = 0; p < c.rules.size(); ++p) {
            if ((c.rules[p] & spc::we_rule_bit(r.rule)) != 0) {
                broke.push_back(p);
            }
        }
        out +=
            "  rule " + std::to_string(r.rule) + " (" + r.words + "): " + listed(t, broke) + "\n";
    }
    std::vector<size_t> ranges;
    // Runs over points rather than over the stored ranges, so the numbers listed are point
    // numbers: the first moving range, if beyond, is reported as point 2.
    for (size_t p = 0; p < c.points.size(); ++p) {
        if (range_beyond_at(c, p)) {
            ranges.push_back(p);
        }
    }
    return out + "  ranges beyond their limits: " + listed(t, ranges) + "\n";
}

// Rule numbers in table order with a space between: a mask with the bits of rules 1 and 3 gives "1
// 3", and a mask with none gives an empty string.
std::string rules_text(unsigned mask)
{
    std::string out;
    for (const rule_words &r : RULES) {
        if ((mask & spc::we_rule_bit(r.rule)) != 0) {
            out.append(out.empty() ? "" : " ").append(std::to_string(r.rule));
        }
    }
    return out;
}

// The order here must match the fields written for each point in csv_of; the two lists are kept in
// step by hand.
const std::vector<std::string> CSV_HEADINGS = {
    "quantity", "order", "subgroup",     "point", "value",   "range", "centre", "lower",
    "upper",    "rules", "range_beyond", "date",  "checked", "path",  "sha256"};

std::string csv_of(const std::vector<trend_view> &charts)
{
    std::string out = output::csv_line(CSV_HEADINGS);
    for (const trend_view &t : charts) {
        if (!t.chart) {
            continue;
        }
        const spc::control_chart &c = *t.chart;
        for (size_t p = 0; p < c.points.size(); ++p) {
            const point_module &m = t.opening[p];
            // Centre and limits are the same for all points of a chart and are repeated on each
            // row, so a row can be read without the others.
            out += output::csv_line({t.what.name, order_name(t.order), std::to_string(t.subgroup),
                                     std::to_string(p + 1), output::exact(c.points[p]),
                                     output::exact(range_at(c, p)), output::exact(c.centre),
                                     output::exact(c.lower), output::exact(c.upper),
                                     rules_text(c.rules[p]), range_beyond_at(c, p) ? "yes" : "no",
                                     m.date, time_text(m.checked_us), m.path, m.sha256});
        }
    }
    return out;
}

nlohmann::json chart_json(const trend_view &t)
{
    nlohmann::json out = {
        {"order", order_name(t.order)}, {"subgroup", t.subgroup}, {"modules", t.modules}};
    if (!t.chart) {
        // The key is present either way: null means too few modules, an object means a chart.
        out["chart"] = nullptr;
        return out;
    }
    const spc::control_chart &c = *t.chart;
    nlohmann::json points = nlohmann::json::array();
    for (size_t p = 0; p < c.points.size(); ++p) {
        nlohmann::json rules = nlohmann::json::array();
        for (const rule_words &r : RULES) {
            if ((c.rules[p] & spc::we_rule_bit(r.rule)) != 0) {
                rules.push_back(r.rule);
            }
        }
        const point_module &m = t.opening[p];
        points.push_back(
            {{"point", p + 1},
             {"value", c.points[p]},
             {"range", output::number_json(range_at(c, p))},
             {"rules", std::move(rules)},
             {"range_beyond", range_beyond_at(c, p)},
             {"date", m.date.empty() ? nlohmann::json(nullptr) : nlohmann::json(m.date)},
             {"checked", time_text(m.checked_us)},
             {"path", m.path},
             {"sha256", m.sha256}});
    }
    out["chart"] = {{"centre", c.centre},
                    {"lower", c.lower},
                    {"upper", c.upper},
                    {"sigma_within", c.sigma},
                    {"point_sigma", c.point_sigma},
                    {"range_centre", c.range_centre},
                    {"range_lower", c.range_lower},
                    {"range_upper", c.range_upper},
                    {"points", std::move(points)}};
    return out;
}

// One chart: the series, its centre line, its limits dashed, the points that broke a rule
// (or whose range is beyond its limits) in red.
std::string chart_figure(const trend_view &t, bool ranges)
{
    const spc::control_chart &c = *t.chart;
    std::vector<std::pair<double, double>> series;
    std::vector<double> ys;
    std::vector<bool> flagged;
    for (size_t p = 0; p < c.points.size(); ++p) {
        const std::optional<double> y =
            ranges ? range_at(c, p) : std::optional<double>(c.points[p]);
        // A point without a range is skipped, so for moving ranges series[0] is point 2. The three
        // vectors grow together and share the index i, which may differ from p.
        if (!y) {
            continue;
        }
        series.emplace_back(static_cast<double>(p + 1), *y);
        ys.push_back(*y);
        flagged.push_back(ranges ? range_beyond_at(c, p) : c.rules[p] != 0);
    }
    const double centre = ranges ? c.range_centre : c.centre;
    const double lower = ranges ? c.range_lower : c.lower;
    const double upper = ranges ? c.range_upper : c.upper;
    // Half a step of room on either side keeps the first and last points off the edges: 30 points
    // span 0.5 to 30.5.
    const lot::span x = {0.5, static_cast<double>(c.points.size()) + 0.5};
    const lot::span y = lot::robust_span(ys, {centre, lower, upper});
    // The prefix and the order keep the ids apart on one page, as in "trend-check_time" and
    // "range-check_time".
    const std::string id = std::string(ranges ? "range-" : "trend-") + order_name(t.order);
    lot::svg_chart chart(id, x, std::string("point, in ") + order_words(t.order) + " order", y,
                         ranges ? (c.subgroup == spc::SUBGROUP_MIN ? "moving range" : "range")
                                : t.what.name);
    chart.polyline(series, lot::group_colour(0), t.what.name);
    chart.polyline({{x.lo, centre}, {x.hi, centre}}, CENTRE_COLOUR,
                   "centre " + output::figure(centre));
    chart.limit(x.lo, upper, x.hi, upper, "upper control limit " + output::figure(upper));
    // A range cannot be negative, so a lower limit of zero tells nothing and is not drawn. A chart
    // of values shows its lower limit whatever its sign.
    if (!ranges || lower > 0) {
        chart.limit(x.lo, lower, x.hi, lower, "lower control limit " + output::figure(lower));
    }
    size_t drawn = 0;
    for (size_t i = 0; i < series.size(); ++i) {
        const auto &[px, py] = series[i];
        // Recovers the point's index from its x, which was stored as p + 1: x = 2 gives p = 1.
        // Using i here would name the wrong module on a moving range chart.
        const size_t p = static_cast<size_t>(px) - 1;
        if (flagged[i] && drawn < FLAGGED_DRAWN_MAX) {
            ++drawn;
            chart.point(
                px, py, FLAGGED_COLOUR,
                "point " + point_words(t, p) + ": " + output::figure(py) +
                    (ranges ? ", beyond the range limits" : ", rules " + rules_text(c.rules[p])));
        } else if (series.size() <= CIRCLES_MAX) {
            chart.point(px, py, lot::group_colour(0),
                        "point " + point_words(t, p) + ": " + output::figure(py));
        }
    }
    const std::string caption =
        t.what.name +
        (ranges ? (c.subgroup == spc::SUBGROUP_MIN ? ", moving ranges" : ", ranges") : "") +
        " by " + order_words(t.order);
    return lot::chart_figure(
        caption, chart,
        lot::legend_swatch(CENTRE_COLOUR, "centre") +
            lot::legend_swatch(FLAGGED_COLOUR, ranges ? "beyond the limits" : "broke a rule"));
}

} // namespace

view_forms trend_forms(const view_source &src, const std::vector<trend_view> &charts)
{
    view_forms f;
    nlohmann::json doc = output::document(src, "trend");
    // Quantity and unit are taken from the first view and stand for the whole document, so the
    // views passed in should share them. With no views both are empty strings.
    doc["quantity"] = charts.empty() ? "" : charts[0].what.name;
    doc["unit"] = charts.empty() ? "" : charts[0].what.unit;
    nlohmann::json all = nlohmann::json::array();
    std::string body = "<div class=\"charts\">\n";
    for (const trend_view &t : charts) {
        f.text += text_of(src, t);
        all.push_back(chart_json(t));
        // chart_figure dereferences the chart, so this test must stay in front of it.
        if (t.chart) {
            body += chart_figure(t, false) + chart_figure(t, true);
        }
    }
    doc["charts"] = std::move(all);
    f.json = std::move(doc);
    f.csv = csv_of(charts);
    // The page embeds f.text, so it is built only after the loop has added the text of the last
    // view.
    f.html = output::page("EEPROM history: trend", f.text, body + "</div>\n");
    return f;
}

} // namespace history
