// The lot page put together: the summary, the groups, the charts, the table of failing
// modules that sorts by any column, and their maps.
#include <algorithm>
#include <cstdio>
#include <map>

#include "lot/charts.h"
#include "lot/page.h"
#include "lot/page_fields.h"
#include "report/heatmaps.h"
#include "report/html.h"

namespace lot {
namespace {

using report::escaped_html;

// Rules for the class failing style the yield, rules and failing tables alike, while the sort
// script finds its table by id. The arrows hang on the data-order attribute that the script sets
// to "up" or "down", so the names must be changed in both places.
const char LOT_STYLE[] = R"(
.charts { display: flex; flex-wrap: wrap; gap: 1.5em; }
svg.chart { background: #fff; border: 1px solid #ddd; font: 10px monospace; }
svg.chart .axis { stroke: #888; }
svg.chart .grid { stroke: #eee; }
svg.chart .tick { fill: #555; }
svg.chart .point { fill-opacity: .7; }
svg.chart .outside { stroke: #000; stroke-width: .8; }
svg.chart .limit { stroke: #c00; stroke-width: 1.5; stroke-dasharray: 5 3; }
svg.chart .series { fill: none; stroke-width: 2; }
svg.chart .band { stroke: none; fill-opacity: .15; }
.series-legend { display: flex; flex-wrap: wrap; gap: .3em 1em; font: 11px monospace; margin-top: .3em; max-width: 420px; }
.series-legend .swatch { display: inline-block; width: 10px; height: 10px; margin-right: .3em; vertical-align: middle; }
.series-legend .limit-swatch { display: inline-block; width: 16px; border-top: 2px dashed #c00; margin-right: .3em; vertical-align: middle; }
p.outliers { font: 11px monospace; color: #a40; margin: .2em 0 0; }
p.note { font: 11px monospace; margin: .2em 0 0; max-width: 420px; }
pre.lot { font: 12px/1.35 monospace; background: #fff; border: 1px solid #ddd; padding: .8em; white-space: pre-wrap; }
table.failing { border-collapse: collapse; background: #fff; font: 12px monospace; }
table.failing th, table.failing td { border: 1px solid #ddd; padding: 2px 8px; text-align: left; vertical-align: top; }
table.failing th { cursor: pointer; background: #f4f4f4; }
table.failing th[data-order="up"]::after { content: " \25B2"; }
table.failing th[data-order="down"]::after { content: " \25BC"; }
section.module { margin-top: 1.5em; }
)";

// A click on a heading sorts the table's rows by that column, as numbers where both
// cells start with one, else as text; a second click turns the order round. The page's
// address may name a heading to sort by at once ("#sort=published").
const char SORT_SCRIPT[] = R"(
(function () {
  var table = document.getElementById('failing');
  if (!table) return;
  var heads = table.tHead.rows[0].cells;
  function key(cell) {
    var text = cell.textContent.trim(), n = parseFloat(text);
    return isNaN(n) ? text : n;
  }
  Array.prototype.forEach.call(heads, function (th, column) {
    th.addEventListener('click', function () {
      var up = th.getAttribute('data-order') !== 'up';
      Array.prototype.forEach.call(heads, function (h) { h.removeAttribute('data-order'); });
      th.setAttribute('data-order', up ? 'up' : 'down');
      var body = table.tBodies[0];
      var rows = Array.prototype.slice.call(body.rows);
      rows.sort(function (a, b) {
        var x = key(a.cells[column]), y = key(b.cells[column]);
        var order = typeof x === typeof y ? (x < y ? -1 : x > y ? 1 : 0) : (typeof x === 'number' ? -1 : 1);
        return up ? order : -order;
      });
      rows.forEach(function (r) { body.appendChild(r); });
    });
  });
  var asked = /sort=([^,&]+)/.exec(location.hash);
  Array.prototype.forEach.call(heads, function (th) {
    if (asked && th.textContent === decodeURIComponent(asked[1])) th.click();
  });
})();
)";

} // namespace

// Returns the bare CSS without style tags, which the caller has to supply. The text has static
// storage, so the pointer stays valid and must not be freed.
const char *lot_page_style()
{
    return LOT_STYLE;
}

std::string lot_page::group_legend() const
{
    std::string out;
    for (size_t g = 0; g < groups_.size(); ++g) {
        // Groups from index GROUP_COLOURS on are folded into one entry. Were that constant 8, a
        // lot of 11 groups would show eight named swatches and then "3 more groups" with their
        // modules added up.
        if (g == GROUP_COLOURS) {
            size_t rest = 0;
            for (size_t k = g; k < groups_.size(); ++k) {
                rest += group_counts_[k];
            }
            out +=
                legend_swatch(group_colour(g), std::to_string(groups_.size() - g) +
                                                   " more groups (" + std::to_string(rest) + ")");
            break;
        }
        // The number beside a name is the group's count of modules, while the yield table counts
        // only those judged, so the two may differ for the same group.
        out += legend_swatch(group_colour(g),
                             groups_[g] + " (" + std::to_string(group_counts_[g]) + ")");
    }
    return out;
}

// Each group's judged modules and how many of them passed.
std::string lot_page::yield_table() const
{
    std::string out = "<h2>Yield by group</h2>\n<table class=\"failing\" id=\"yield\"><thead><tr>"
                      "<th>group</th><th>modules</th><th>passed</th><th>yield</th></tr></thead>"
                      "<tbody>\n";
    for (size_t g = 0; g < groups_.size(); ++g) {
        // The dash stays for a group in which no dump was judged, where a percentage would divide
        // by zero. Otherwise 197 passed of 200 judged reads "98.50%".
        char yield[32] = "-";
        if (group_judged_[g] > 0) {
            std::snprintf(yield, sizeof yield, "%.2f%%",
                          100.0 * static_cast<double>(group_passed_[g]) /
                              static_cast<double>(group_judged_[g]));
        }
        out += "<tr><td>" + escaped_html(groups_[g]) + "</td><td>" +
               std::to_string(group_judged_[g]) + "</td><td>" + std::to_string(group_passed_[g]) +
               "</td><td>" + yield + "</td></tr>\n";
    }
    return out + "</tbody></table>\n";
}

// The rules the failing modules broke, the most broken first: how many modules broke
// each, the value furthest beyond what it allows (or the one most of them had) and
// whose it is.
std::string lot_page::rules_table() const
{
    // With no broken rules the section is left out, heading included.
    if (rules_.empty()) {
        return "";
    }
    // The method is const, so a copy is sorted and rule_order_ keeps the order of first breaking.
    // The stable sort lets rules with equal counts stay in that order. Every name in the list must
    // be a key of rules_, or at() throws.
    std::vector<std::string> order = rule_order_;
    std::stable_sort(order.begin(), order.end(), [&](const std::string &a, const std::string &b) {
        return rules_.at(a).modules > rules_.at(b).modules;
    });
    std::string out = "<h2>Broken rules: " + std::to_string(rules_.size()) +
                      "</h2>\n<table class=\"failing\" id=\"rules\"><thead><tr><th>rule</th>"
                      "<th>modules</th><th>worst value</th><th>allowed</th></tr></thead><tbody>\n";
    for (const std::string &rule : order) {
        const rule_group &g = rules_.at(rule);
        std::string worst;
        // A rule with a measured distance shows its worst value and the path of the module that
        // had it. One without a distance falls to the most frequent value and the number of
        // modules with it.
        if (g.worst_excess) {
            worst = escaped_html(g.worst_value) + " (" + escaped_html(g.worst_path) + ")";
        } else if (!g.values.empty()) {
            // max_element returns the first of equal counts and the map is ordered by text, so if
            // "A" and "B" each had 3 modules the cell reads "A (3 modules)".
            const auto most =
                std::max_element(g.values.begin(), g.values.end(),
                                 [](const auto &a, const auto &b) { return a.second < b.second; });
            worst = escaped_html(most->first) + " (" + std::to_string(most->second) +
                    (most->second == 1 ? " module)" : " modules)");
        }
        out += "<tr><td><b>" + escaped_html(rule) + "</b></td><td>" + std::to_string(g.modules) +
               "</td><td>" + worst + "</td><td>" + escaped_html(g.allowed) + "</td></tr>\n";
    }
    return out + "</tbody></table>\n";
}

// The failing modules whose maps the page shows: taken in turn from each group (the
// groups in the order their first module came), each group's in input order, up to
// PAGE_FAILING_MAPPED_MAX in all.
std::vector<bool> lot_page::chosen_maps() const
{
    std::vector<std::string> order;
    std::map<std::string, std::vector<size_t>> by_group;
    for (size_t i = 0; i < failing_.size(); ++i) {
        // An entry without map text takes no part, so it uses up none of the places.
        if (failing_[i].maps.empty()) {
            continue;
        }
        std::vector<size_t> &members = by_group[failing_[i].map_group];
        // The test comes before the push, so a group enters order exactly once, at its first
        // module with maps.
        if (members.empty()) {
            order.push_back(failing_[i].map_group);
        }
        members.push_back(i);
    }
    // One flag for each entry of failing_, at the same index; the table and the map sections rely
    // on that match.
    std::vector<bool> chosen(failing_.size(), false);
    size_t taken = 0;
    // Each round takes one module from each group that still has one, so a common fault cannot
    // crowd out a rare one. With a cap of 100 and groups of 90, 30 and 5, the small two are taken
    // whole and the first gives the other 65.
    for (size_t round = 0; taken < PAGE_FAILING_MAPPED_MAX; ++round) {
        bool any = false;
        for (const std::string &g : order) {
            const std::vector<size_t> &members = by_group.at(g);
            // The cap is tested again for each group, as it may be reached in the middle of a
            // round.
            if (round < members.size() && taken < PAGE_FAILING_MAPPED_MAX) {
                chosen[members[round]] = true;
                ++taken;
                any = true;
            }
        }
        // A round that took nothing means that all groups are used up; without this exit the loop
        // would not end for a lot with fewer maps than the cap.
        if (!any) {
            break;
        }
    }
    return chosen;
}

std::string lot_page::failing_table(const std::vector<bool> &chosen) const
{
    // The heading gives the full count of failing modules, which can be larger than the number of
    // rows kept.
    std::string out = "<h2>Failing modules: " + std::to_string(failing_count_) + "</h2>\n";
    // Without rows there is no element with the id failing, and the sort script then returns at
    // once.
    if (failing_.empty()) {
        return out;
    }
    out += "<table class=\"failing\" id=\"failing\"><thead><tr><th>dump</th><th>published</th>"
           "<th>failed blocks</th><th>broken rules</th></tr></thead><tbody>\n";
    for (size_t i = 0; i < failing_.size(); ++i) {
        const failing &f = failing_[i];
        out += "<tr><td>";
        // The link uses the index in failing_, as does the id of the section in maps_sections;
        // only chosen modules have a section, so the others show their path as plain text.
        out += chosen[i] ? "<a href=\"#module-" + std::to_string(i) + "\">" + escaped_html(f.path) +
                               "</a>"
                         : escaped_html(f.path);
        out += "</td><td>" + escaped_html(f.published) + "</td><td>" + escaped_html(f.blocks) +
               "</td><td>";
        for (size_t r = 0; r < f.rules.size(); ++r) {
            const broken &b = f.rules[r];
            // An entry with an empty rule name shows its value alone, without the bold name and
            // the allowed part.
            out +=
                (r > 0 ? "<br>" : "") +
                (b.rule.empty() ? escaped_html(b.value)
                                : "<b>" + escaped_html(b.rule) + "</b> " + escaped_html(b.value) +
                                      " (" + escaped_html(b.allowed) + ")");
        }
        out += "</td></tr>\n";
    }
    out += "</tbody></table>\n";
    // With 250 failing modules counted and 200 kept, the line reads "and 50 more".
    if (failing_count_ > failing_.size()) {
        out += "<p>and " + std::to_string(failing_count_ - failing_.size()) + " more</p>\n";
    }
    return out;
}

std::string lot_page::maps_sections(const std::vector<bool> &chosen) const
{
    // The controls for the maps are put in only when at least one map will follow.
    const bool any = std::find(chosen.begin(), chosen.end(), true) != chosen.end();
    std::string out = any ? report::page_controls() : std::string();
    size_t mapped = 0;
    for (size_t i = 0; i < failing_.size(); ++i) {
        const failing &f = failing_[i];
        if (!chosen[i]) {
            continue;
        }
        // The text is joined raw and escaped once as it goes into the section; escaping the parts
        // here as well would show the entities themselves on the page.
        std::string rules;
        for (const broken &b : f.rules) {
            rules += (rules.empty() ? "" : "; ") + b.rule + " " + b.value + " (" + b.allowed + ")";
        }
        // Two indexes are at work: i names the section for the table's links, while mapped numbers
        // the figures without gaps. If entries 0, 4 and 7 are chosen, their figures are 0, 1 and
        // 2.
        out += "<section class=\"module\" id=\"module-" + std::to_string(i) + "\"><h2>" +
               escaped_html(f.path) + "</h2><p>published " + escaped_html(f.published) +
               (f.blocks.empty() ? "" : "; not valid: " + escaped_html(f.blocks)) + "</p><p>" +
               escaped_html(rules) + "</p>" + report::heatmap_figures(mapped++) + "</section>\n";
    }
    return out;
}

std::string lot_page::html(const std::string &summary) const
{
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                       "<title>EEPROM lot inspection</title><style>";
    page += report::page_style();
    // Follows the general page style, so that where two rules of equal weight set the same
    // property, the lot's own wins.
    page += LOT_STYLE;
    page += "</style></head><body>\n<h1>EEPROM lot inspection</h1>\n<pre class=\"lot\">";
    page += escaped_html(summary);
    page += "</pre>\n";
    page += yield_table();
    page += "<div class=\"charts\">\n";
    page += wb_golden_chart();
    page += wb_ratio_chart();
    page += stroke_chart();
    page += corner_chart();
    page += falloff_chart();
    page += gain_chart();
    page += "</div>\n";
    // The choice is made once and handed to the table, the sections and the list of maps, so that
    // links, sections and data speak of the same modules.
    const std::vector<bool> chosen = chosen_maps();
    std::vector<std::string> maps;
    // Walks failing_ in the same order and by the same flags as maps_sections, so the nth text
    // here belongs to the nth figure there. Another order would show one module's maps under
    // another's name.
    for (size_t i = 0; i < failing_.size(); ++i) {
        if (chosen[i]) {
            maps.push_back(failing_[i].maps);
        }
    }
    page += rules_table();
    page += failing_table(chosen);
    page += maps_sections(chosen);
    report::append_heatmap_script(page, maps);
    page += "<script>";
    // The script looks for the table as soon as it is read, so it has to come after the table in
    // the page; placed before it, it would find nothing and the headings would not sort.
    page += SORT_SCRIPT;
    return page + "</script></body></html>\n";
}

} // namespace lot
