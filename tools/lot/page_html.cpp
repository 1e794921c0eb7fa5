// The lot page put together: the summary, the groups, the charts, the table of failing
// modules that sorts by any column, and their maps.
#include "lot/charts.h"
#include "lot/page.h"
#include "lot/page_fields.h"
#include "report/heatmaps.h"
#include "report/html.h"

namespace lot {
namespace {

using report::escaped_html;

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

const char *lot_page_style()
{
    return LOT_STYLE;
}

std::string lot_page::group_legend() const
{
    std::string out;
    for (size_t g = 0; g < groups_.size(); ++g) {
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
        out += legend_swatch(group_colour(g),
                             groups_[g] + " (" + std::to_string(group_counts_[g]) + ")");
    }
    return out;
}

std::string lot_page::failing_table() const
{
    std::string out = "<h2>Failing modules: " + std::to_string(failing_count_) + "</h2>\n";
    if (failing_.empty()) {
        return out;
    }
    out += "<table class=\"failing\" id=\"failing\"><thead><tr><th>dump</th><th>published</th>"
           "<th>failed blocks</th><th>broken rules</th></tr></thead><tbody>\n";
    for (size_t i = 0; i < failing_.size(); ++i) {
        const failing &f = failing_[i];
        out += "<tr><td>";
        out += f.maps >= 0 ? "<a href=\"#module-" + std::to_string(i) + "\">" +
                                 escaped_html(f.path) + "</a>"
                           : escaped_html(f.path);
        out += "</td><td>" + escaped_html(f.published) + "</td><td>" + escaped_html(f.blocks) +
               "</td><td>";
        for (size_t r = 0; r < f.rules.size(); ++r) {
            const broken &b = f.rules[r];
            out +=
                (r > 0 ? "<br>" : "") +
                (b.rule.empty() ? escaped_html(b.value)
                                : "<b>" + escaped_html(b.rule) + "</b> " + escaped_html(b.value) +
                                      " (" + escaped_html(b.allowed) + ")");
        }
        out += "</td></tr>\n";
    }
    out += "</tbody></table>\n";
    if (failing_count_ > failing_.size()) {
        out += "<p>and " + std::to_string(failing_count_ - failing_.size()) + " more</p>\n";
    }
    return out;
}

std::string lot_page::maps_sections() const
{
    std::string out = maps_.empty() ? std::string() : report::page_controls();
    for (size_t i = 0; i < failing_.size(); ++i) {
        const failing &f = failing_[i];
        if (f.maps < 0) {
            continue;
        }
        std::string rules;
        for (const broken &b : f.rules) {
            rules += (rules.empty() ? "" : "; ") + b.rule + " " + b.value + " (" + b.allowed + ")";
        }
        out += "<section class=\"module\" id=\"module-" + std::to_string(i) + "\"><h2>" +
               escaped_html(f.path) + "</h2><p>published " + escaped_html(f.published) +
               (f.blocks.empty() ? "" : "; not valid: " + escaped_html(f.blocks)) + "</p><p>" +
               escaped_html(rules) + "</p>" + report::heatmap_figures(static_cast<size_t>(f.maps)) +
               "</section>\n";
    }
    return out;
}

std::string lot_page::html(const std::string &summary) const
{
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                       "<title>EEPROM lot inspection</title><style>";
    page += report::page_style();
    page += LOT_STYLE;
    page += "</style></head><body>\n<h1>EEPROM lot inspection</h1>\n<pre class=\"lot\">";
    page += escaped_html(summary);
    page += "</pre>\n<div class=\"charts\">\n";
    page += wb_golden_chart();
    page += wb_ratio_chart();
    page += stroke_chart();
    page += corner_chart();
    page += falloff_chart();
    page += gain_chart();
    page += "</div>\n";
    page += failing_table();
    page += maps_sections();
    report::append_heatmap_script(page, maps_);
    page += "<script>";
    page += SORT_SCRIPT;
    return page + "</script></body></html>\n";
}

} // namespace lot
