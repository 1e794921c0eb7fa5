// The capability view's forms: a row a quantity with its limits (field, n, mean, both
// sigmas, the limits, Cp, Cpk, Pp, Ppk); on the page, each quantity's spread of 3 sigma
// within and overall about its mean, against its limits.
#include "history/output.h"
#include "lot/charts.h"
#include "report/html.h"

namespace history {
namespace {

// Turns a computed capability view into text, CSV, JSON and an HTML page; the statistics
// themselves arrive ready in the view's rows. capability_forms builds all four, and the page takes
// the finished text along with the charts, so the text must be made first. These headings serve
// both the text table and the CSV, so their order must match the cells that text_of and csv_of
// list by position. A quantity without measurements keeps its row in the text, CSV and JSON, with
// its mean marked as absent, but gets no chart.
const std::vector<std::string> HEADINGS = {"field",         "n",     "mean",  "sigma_within",
                                           "sigma_overall", "lower", "upper", "cp",
                                           "cpk",           "pp",    "ppk"};

// How sigma within was estimated, in words that the text and the JSON share. The d2 quoted is
// looked up for the subgroup size named beside it, so the two stay in step.
std::string within_words(size_t subgroup)
{
    // At the smallest subgroup size the wording is that of a moving range of 2, not of separate
    // subgroups.
    if (subgroup == spc::SUBGROUP_MIN) {
        return "the average moving range of 2 over d2 = " +
               output::figure(spc::constants_for(2).d2);
    }
    return "the average range of subgroups of " + std::to_string(subgroup) +
           " over d2 = " + output::figure(spc::constants_for(subgroup).d2);
}

std::string text_of(const view_source &src, const capability_view &v, const std::string &limits)
{
    std::vector<std::vector<std::string>> rows = {HEADINGS};
    for (const capability_row &r : v.rows) {
        // The mean is a plain number that cannot say it is missing, so n decides: with n 0 the
        // cell is a dash rather than a misleading figure.
        const bool any = r.n > 0;
        rows.push_back({r.bounds.what.name, std::to_string(r.n), any ? output::figure(r.mean) : "-",
                        output::figure(r.sigma_within), output::figure(r.sigma_overall),
                        output::figure(r.bounds.lower), output::figure(r.bounds.upper),
                        output::index(r.indices.cp), output::index(r.indices.cpk),
                        output::index(r.indices.pp), output::index(r.indices.ppk)});
    }
    std::vector<bool> right(HEADINGS.size(), true);
    // The first column holds names, the others numbers, so it alone is not set to the right.
    right[0] = false;
    return "History " + src.history + output::selection_words(src) + ": capability of " +
           std::to_string(v.modules) + (v.modules == 1 ? " module" : " modules") +
           ", each at its first check, in check order\n" +
           "Sigma within: " + within_words(v.subgroup) +
           "; sigma overall: the sample standard deviation\n" + "Limits: " + limits + "\n" +
           output::columns(rows, right);
}

std::string csv_of(const capability_view &v)
{
    std::string out = output::csv_line(HEADINGS);
    for (const capability_row &r : v.rows) {
        // Made optional here so that a mean over no values goes through output::exact as absent,
        // like a missing sigma or limit.
        const std::optional<double> mean = r.n > 0 ? std::optional<double>(r.mean) : std::nullopt;
        out += output::csv_line({r.bounds.what.name, std::to_string(r.n), output::exact(mean),
                                 output::exact(r.sigma_within), output::exact(r.sigma_overall),
                                 output::exact(r.bounds.lower), output::exact(r.bounds.upper),
                                 output::exact(r.indices.cp), output::exact(r.indices.cpk),
                                 output::exact(r.indices.pp), output::exact(r.indices.ppk)});
    }
    return out;
}

// The same quantities as the CSV under their own keys, with the unit added, which the headings
// lack. The mean is null when n is 0.
nlohmann::json json_of(const view_source &src, const capability_view &v, const std::string &limits)
{
    nlohmann::json doc = output::document(src, "capability");
    doc["modules"] = v.modules;
    doc["subgroup"] = v.subgroup;
    doc["sigma_within"] = within_words(v.subgroup);
    doc["limits"] = limits;
    nlohmann::json rows = nlohmann::json::array();
    for (const capability_row &r : v.rows) {
        rows.push_back({{"field", r.bounds.what.name},
                        {"unit", r.bounds.what.unit},
                        {"n", r.n},
                        {"mean", r.n > 0 ? nlohmann::json(r.mean) : nlohmann::json(nullptr)},
                        {"sigma_within", output::number_json(r.sigma_within)},
                        {"sigma_overall", output::number_json(r.sigma_overall)},
                        {"lower", output::number_json(r.bounds.lower)},
                        {"upper", output::number_json(r.bounds.upper)},
                        {"cp", output::number_json(r.indices.cp)},
                        {"cpk", output::number_json(r.indices.cpk)},
                        {"pp", output::number_json(r.indices.pp)},
                        {"ppk", output::number_json(r.indices.ppk)}});
    }
    doc["rows"] = std::move(rows);
    return doc;
}

// One quantity: 3 sigma within and overall either side of the mean as bars, the mean
// a point, the limits dashed lines.
std::string figure_of(const capability_row &r, size_t at)
{
    // Gathers whatever will be drawn, so that the axis is chosen from the bars' ends and the
    // limits together. With mean 10, sigma within 1, sigma overall 2 and a lower limit of 5 alone,
    // the ends are 10, 7, 13, 4, 16 and 5. A missing sigma or limit adds nothing.
    std::vector<double> ends = {r.mean};
    for (const std::optional<double> &s : {r.sigma_within, r.sigma_overall}) {
        if (s) {
            ends.push_back(r.mean - 3 * *s);
            ends.push_back(r.mean + 3 * *s);
        }
    }
    for (const std::optional<double> &l : {r.bounds.lower, r.bounds.upper}) {
        if (l) {
            ends.push_back(*l);
        }
    }
    const lot::span x = lot::robust_span({}, ends);
    const std::string unit = r.bounds.what.unit.empty() ? "" : " (" + r.bounds.what.unit + ")";
    lot::svg_chart chart("capability-" + std::to_string(at), x, r.bounds.what.name + unit, {0, 1},
                         "", {"within", "overall"});
    constexpr double BAR = 0.3;
    const std::pair<std::optional<double>, const char *> spreads[] = {{r.sigma_within, "within"},
                                                                      {r.sigma_overall, "overall"}};
    for (size_t k = 0; k < std::size(spreads); ++k) {
        // The y axis runs from 0 to 2, one unit a spread: within is centred at 1.5 with its bar
        // from 1.2 to 1.8, overall at 0.5 with its bar from 0.2 to 0.8. The order of spreads must
        // match the chart's labels and the legend's colours.
        const double middle = 2.0 - static_cast<double>(k) - 0.5;
        if (const std::optional<double> s = spreads[k].first) {
            chart.bar(r.mean - 3 * *s, r.mean + 3 * *s, middle - BAR, middle + BAR,
                      lot::group_colour(k),
                      std::string("mean -+ 3 sigma ") + spreads[k].second + ": " +
                          output::figure(r.mean - 3 * *s) + ".." + output::figure(r.mean + 3 * *s));
        }
        // Outside the test for sigma, so the mean shows in both rows even where a spread could not
        // be computed.
        chart.point(r.mean, middle, "#000", "mean " + output::figure(r.mean));
    }
    for (const auto &[l, word] :
         {std::pair{r.bounds.lower, "lower"}, std::pair{r.bounds.upper, "upper"}}) {
        if (l) {
            // Drawn from 0 to 2 at a single x, so the line crosses both spreads; a quantity with
            // one limit gets one line.
            chart.limit(*l, 0, *l, 2, std::string(word) + " limit " + output::figure(*l));
        }
    }
    const std::string caption =
        r.bounds.what.name + ": n " + std::to_string(r.n) + ", Cp " + output::index(r.indices.cp) +
        ", Cpk " + output::index(r.indices.cpk) + ", Pp " + output::index(r.indices.pp) + ", Ppk " +
        output::index(r.indices.ppk);
    return lot::chart_figure(caption, chart,
                             lot::legend_swatch(lot::group_colour(0), "3 sigma within") +
                                 lot::legend_swatch(lot::group_colour(1), "3 sigma overall"));
}

} // namespace

view_forms capability_forms(const view_source &src, const capability_view &v,
                            const std::string &limits)
{
    view_forms f;
    f.text = text_of(src, v, limits);
    f.csv = csv_of(v);
    f.json = json_of(src, v, limits);
    std::string body = "<div class=\"charts\">\n";
    for (size_t i = 0; i < v.rows.size(); ++i) {
        // Skipped rows still use up their index, so the chart numbers follow the table's rows and
        // may have gaps.
        if (v.rows[i].n > 0) {
            body += figure_of(v.rows[i], i);
        }
    }
    f.html = output::page("EEPROM history: capability", f.text, body + "</div>\n");
    return f;
}

} // namespace history
