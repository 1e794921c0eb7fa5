// The lot page: charts drawn as inline SVG, the failing modules' maps by the same
// heatmap script as the page of single dumps.
#include "lot_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "reports.h"

namespace lot {
namespace {

using nlohmann::json;

// Gathers judged dumps one at a time into small aggregates, then renders them as a single HTML
// page. The constructor fixes how thinly the scatter is sampled, add takes what it needs from each
// dump while the row's views and pointers still hold, and html only reads what was kept. The
// charts draw on decoded blocks of passing and failing modules alike, while the failing list and
// its maps are capped to bound the page. A failing module is tied to its section by its index in
// failing_ and to its heatmaps by its index in maps_.
constexpr size_t WB_POINTS_MAX = 20000; // beyond this, every n-th module is drawn
constexpr size_t FAILING_LISTED_MAX = 1000;
constexpr size_t FAILING_MAPPED_MAX = 100;
constexpr int AF_BIN = 10; // DAC codes a histogram bar spans

constexpr double CHART_W = 360;
constexpr double CHART_H = 240;
constexpr double PAD = 44;

const char *const CHANNEL_COLOURS[] = {"#d62728", "#2ca02c", "#17becf", "#1f77b4"};
const char *const CHANNEL_TITLES[] = {"R", "Gr", "Gb", "B"};

// Four significant digits, for labels and tooltips: 0.98768 gives 0.9877 and 12000 gives 1.2e+04.
std::string num(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", v);
    return text;
}

// A tenth of a pixel is enough for a drawn position and keeps the text of a large scatter short:
// 61.63 gives 61.6.
std::string coord(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

// Reads MESH_COUNT cells from values, so a shorter array must not be passed. The braces hold pairs
// that start with a string, which the JSON library turns into an object.
template <typename T> json mesh_of(const T *values)
{
    std::vector<double> cells(values, values + hostemu::MESH_COUNT);
    const auto [lo, hi] = std::minmax_element(cells.begin(), cells.end());
    return {{"min", *lo}, {"max", *hi}, {"cells", cells}};
}

// An axis pair with its extremes written at the ends.
std::string axes(const std::string &x_title, const std::string &y_title, double x0, double x1,
                 double y0, double y1)
{
    // The plot area spans x 44 to 352 and y 196 at the bottom up to 8 at the top. html builds its
    // scales from the same margins, so a change here must be made there too, or the drawing leaves
    // its axes.
    const double l = PAD;
    const double r = CHART_W - 8;
    const double t = 8;
    const double b = CHART_H - PAD;
    return "<line class=\"axis\" x1=\"" + coord(l) + "\" y1=\"" + coord(b) + "\" x2=\"" + coord(r) +
           "\" y2=\"" + coord(b) + "\"/><line class=\"axis\" x1=\"" + coord(l) + "\" y1=\"" +
           coord(t) + "\" x2=\"" + coord(l) + "\" y2=\"" + coord(b) + "\"/>" + "<text x=\"" +
           coord(l) + "\" y=\"" + coord(b + 14) + "\">" + num(x0) + "</text>" + "<text x=\"" +
           coord(r) + "\" y=\"" + coord(b + 14) + "\" text-anchor=\"end\">" + num(x1) +
           "</text><text x=\"" + coord((l + r) / 2) + "\" y=\"" + coord(b + 28) +
           "\" text-anchor=\"middle\">" + x_title + "</text><text x=\"" + coord(l - 4) + "\" y=\"" +
           coord(b) + "\" text-anchor=\"end\">" + num(y0) + "</text><text x=\"" + coord(l - 4) +
           "\" y=\"" + coord(t + 8) + "\" text-anchor=\"end\">" + num(y1) + "</text><text x=\"" +
           coord(l + 4) + "\" y=\"" + coord(t + 10) + "\">" + y_title + "</text>";
}

// Maps lo..hi linearly onto from..to, without clamping. As SVG counts y downwards, the y scales
// pass from greater than to: {0, 2, 196, 8} puts 1 at 102. An empty range gives the middle instead
// of dividing by zero.
struct scale {
    double lo;
    double hi;
    double from;
    double to;
    double at(double v) const
    {
        return hi > lo ? from + (v - lo) / (hi - lo) * (to - from) : (from + to) / 2;
    }
};

// Leaves the element open; the caller draws into it and appends the closing tag.
std::string svg_open(const char *id)
{
    return std::string("<svg class=\"chart\" id=\"") + id + "\" width=\"" + coord(CHART_W) +
           "\" height=\"" + coord(CHART_H) + "\" viewBox=\"0 0 " + coord(CHART_W) + " " +
           coord(CHART_H) + "\">";
}

// Appended after reports::page_style(), so at equal specificity these rules win. The class names
// must match the ones html writes.
const char LOT_STYLE[] = R"(
.charts { display: flex; flex-wrap: wrap; gap: 1.5em; }
svg.chart { background: #fff; border: 1px solid #ddd; font: 10px monospace; }
svg.chart .axis { stroke: #888; }
svg.chart .wb-point { fill: #1f77b4; fill-opacity: .6; }
svg.chart .af-bar { fill: #2ca02c; }
svg.chart .lsc-falloff { fill: none; stroke-width: 2; }
svg.chart .lsc-band { stroke: none; fill-opacity: .15; }
pre.lot { font: 12px/1.35 monospace; background: #fff; border: 1px solid #ddd; padding: .8em; white-space: pre-wrap; }
ul.failing { font: 12px monospace; }
section.module { margin-top: 1.5em; }
)";

} // namespace

// Rounds total / WB_POINTS_MAX up: 20000 modules give 1, 20001 give 2 and 45000 give 3, which
// draws at most 15000. The lower bound of 1 keeps an empty lot from leaving a zero divisor for the
// modulo in add.
lot_page::lot_page(size_t total)
    : stride_(std::max<size_t>(1, (total + WB_POINTS_MAX - 1) / WB_POINTS_MAX))
{
}

// Updates the charts first and returns early for a passing module, so a module beyond the listing
// cap still counts in the charts.
void lot_page::add(const judged_dump &d)
{
    const dump_row &row = d.row;
    const bool failed = row.values == nullptr || !row.values->published ||
                        *row.values->published != "ok" ||
                        (row.limits != nullptr && !row.limits->passed());
    if (row.values != nullptr) {
        const module_values &v = *row.values;
        // The decoded test comes first, so seen_ advances only for modules that have a point to
        // draw, and the first of them is always drawn.
        if (v.wb_decoded && (seen_++ % stride_) == 0) {
            wb_.push_back({static_cast<double>(v.r_gr) / static_cast<double>(v.golden_r_gr),
                           static_cast<double>(v.b_gb) / static_cast<double>(v.golden_b_gr)});
        }
        if (v.af_decoded) {
            const int stroke = v.af_stroke();
            // Rounds towards minus infinity, so that each bar spans AF_BIN codes: 37 falls in bin
            // 3, -5 and -10 in bin -1, -11 in bin -2. Plain integer division would put -5 in bin 0
            // together with 5 and make that bar nearly twice as wide.
            ++strokes_[stroke >= 0 ? stroke / AF_BIN : -((-stroke + AF_BIN - 1) / AF_BIN)];
        }
        if (v.lsc_decoded && d.record != nullptr) {
            const lsc_table &t = d.record->lsc_tables[0];
            const float *channels[] = {t.r_gain, t.gr_gain, t.gb_gain, t.b_gain};
            for (size_t c = 0; c < hostemu::LSC_CHANNEL_COUNT; ++c) {
                // The mesh is stored row by row, so skipping half the rows lands on the first cell
                // of the middle row.
                const float *row6 = channels[c] + (hostemu::MESH_ROWS / 2) * hostemu::MESH_COLS;
                const double centre = static_cast<double>(channels[c][hostemu::MESH_CENTRE_CELL]);
                falloff &f = falloff_[c];
                for (size_t col = 0; col < hostemu::MESH_COLS; ++col) {
                    const double x = static_cast<double>(row6[col]) / centre;
                    f.sum[col] += x;
                    // The first module seeds min and max, which keeps their initial contents out
                    // of the band. For this to hold in every column, count may go up only after
                    // the column loop.
                    f.min[col] = f.count == 0 ? x : std::min(f.min[col], x);
                    f.max[col] = f.count == 0 ? x : std::max(f.max[col], x);
                }
                ++f.count;
            }
        }
    }
    if (!failed) {
        return;
    }
    // Counted before the listing cap is tested, so html can give the full number and how many were
    // left out.
    ++failing_count_;
    if (failing_.size() >= FAILING_LISTED_MAX) {
        return;
    }
    failing f;
    // Copied, because the row only holds a view of a path that run_lot drops after each dump.
    f.path = std::string(row.path);
    if (row.values == nullptr) {
        f.why = "input error: " + std::string(row.input_error);
        // An input error has no verdicts to copy, so the array is given a defined value.
        f.verdicts.fill(hostemu::block_verdict::not_in_image);
    } else {
        const module_values &v = *row.values;
        f.verdicts = v.verdicts;
        if (!v.published || *v.published != "ok") {
            f.why = "published " + (v.published ? *v.published : std::string("nothing"));
        }
        if (row.limits != nullptr && !row.limits->passed()) {
            // Both reasons can apply; the separator is written only when the publishing reason is
            // already there.
            f.why += (f.why.empty() ? "" : "; ") + limits::broken_text(*row.limits);
        }
        // The cap counts the maps kept, not the failures listed, so input errors do not use up
        // places.
        if (d.record != nullptr && maps_.size() < FAILING_MAPPED_MAX) {
            const calibration_record &rec = *d.record;
            const lsc_table &t = rec.lsc_tables[0];
            // A block that was not decoded stays null, so both keys are present in each entry the
            // script receives.
            json m = {{"lens_shading", nullptr}, {"pdaf", nullptr}};
            if (v.lsc_decoded) {
                m["lens_shading"] = {{"channels",
                                      {{"r", mesh_of(t.r_gain)},
                                       {"gr", mesh_of(t.gr_gain)},
                                       {"gb", mesh_of(t.gb_gain)},
                                       {"b", mesh_of(t.b_gain)}}}};
            }
            if (v.pdaf_decoded) {
                m["pdaf"] = {{"left", mesh_of(rec.Left_GainMap)},
                             {"right", mesh_of(rec.Right_GainMap)}};
            }
            // Taken before the push, so it is the index the new entry is about to get.
            f.maps = static_cast<int>(maps_.size());
            maps_.push_back(std::move(m));
        }
    }
    failing_.push_back(std::move(f));
}

// Builds the page in one string without changing the object. Paths, reasons and the summary text
// can hold characters special to HTML and go through escaped_html; numbers and fixed titles are
// written as they are.
std::string lot_page::html(const summary &totals) const
{
    using reports::escaped_html;
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                       "<title>EEPROM lot inspection</title><style>" +
                       reports::page_style() + LOT_STYLE + "</style></head><body>\n" +
                       "<h1>EEPROM lot inspection</h1>\n<pre class=\"lot\">" +
                       escaped_html(totals.to_text()) + "</pre>\n<div class=\"charts\">\n";

    // White balance: each module's ratios over its golden sample's, 1 where they agree.
    page += "<figure><figcaption>White balance, module over golden (" + std::to_string(wb_.size()) +
            " modules" +
            (stride_ > 1 ? ", every " + std::to_string(stride_) + "th" : std::string()) +
            ")</figcaption>" + svg_open("wb-scatter");
    // Starting from 1 keeps the golden point inside the axes even when all modules lie to one side
    // of it, and gives a lot without points a usable range.
    double rlo = 1;
    double rhi = 1;
    double blo = 1;
    double bhi = 1;
    for (const wb_point &p : wb_) {
        rlo = std::min(rlo, p.r);
        rhi = std::max(rhi, p.r);
        blo = std::min(blo, p.b);
        bhi = std::max(bhi, p.b);
    }
    // Five percent of the spread plus a fixed 0.01, so the range is never empty: 0.9..1.1 becomes
    // 0.88..1.12, and 1..1 becomes 0.99..1.01.
    const double rpad = (rhi - rlo) * 0.05 + 0.01;
    const double bpad = (bhi - blo) * 0.05 + 0.01;
    const scale sx{rlo - rpad, rhi + rpad, PAD, CHART_W - 8};
    const scale sy{blo - bpad, bhi + bpad, CHART_H - PAD, 8};
    page += axes("R/Gr over golden", "B/Gb over golden B/Gr", sx.lo, sx.hi, sy.lo, sy.hi);
    for (const wb_point &p : wb_) {
        page += "<circle class=\"wb-point\" cx=\"" + coord(sx.at(p.r)) + "\" cy=\"" +
                coord(sy.at(p.b)) + "\" r=\"3\"><title>" + num(p.r) + ", " + num(p.b) +
                "</title></circle>";
    }
    page += "</svg></figure>\n";

    // AF stroke: modules per bar of AF_BIN codes.
    page += "<figure><figcaption>Auto-focus stroke, macro - infinity (bars of " +
            std::to_string(AF_BIN) + " codes)</figcaption>" + svg_open("af-histogram");
    // With no strokes there is no first or last bin to read, and the chart stays blank.
    if (!strokes_.empty()) {
        const int first = strokes_.begin()->first;
        const int last = strokes_.rbegin()->first;
        size_t most = 0;
        for (const auto &[bin, n] : strokes_) {
            most = std::max(most, n);
        }
        // The map is ordered by bin, so its ends are the extremes. Bars are placed by bin number
        // and missing bins show as gaps: bins 30 to 34 make 5 slots of 61.6 pixels under an axis
        // from 300 to 350.
        const double bins = last - first + 1;
        const double width = (CHART_W - 8 - PAD) / bins;
        page += axes("stroke", "modules", first * AF_BIN, (last + 1) * AF_BIN, 0,
                     static_cast<double>(most));
        for (const auto &[bin, n] : strokes_) {
            // The tallest bar fills the plot height of 188 pixels; with 40 modules in it, a bin of
            // 10 gets 47. A bin exists only once it has been counted, so most is at least 1.
            const double h =
                (CHART_H - PAD - 8) * static_cast<double>(n) / static_cast<double>(most);
            // One pixel is left free between bars, but a bar never gets narrower than one pixel,
            // so a wide spread of bins stays visible.
            page += "<rect class=\"af-bar\" x=\"" + coord(PAD + (bin - first) * width) + "\" y=\"" +
                    coord(CHART_H - PAD - h) + "\" width=\"" + coord(std::max(1.0, width - 1)) +
                    "\" height=\"" + coord(h) + "\"><title>" + std::to_string(bin * AF_BIN) + ".." +
                    std::to_string(bin * AF_BIN + AF_BIN - 1) + ": " + std::to_string(n) +
                    "</title></rect>";
        }
    }
    page += "</svg></figure>\n";

    // Lens shading: the middle row over the centre cell, mean line and min..max band.
    page += "<figure><figcaption>Lens-shading falloff, middle row over the centre "
            "cell</figcaption>" +
            svg_open("lsc-falloff");
    // The centre cell over itself is 1, so the axis reaches at least that far. Channels without a
    // module are passed over here and in the drawing loop, where count is a divisor.
    double hi = 1;
    for (const falloff &f : falloff_) {
        if (f.count > 0) {
            hi = std::max(hi, *std::max_element(f.max.begin(), f.max.end()));
        }
    }
    const scale cx{0, hostemu::MESH_COLS - 1, PAD, CHART_W - 8};
    const scale cy{0, hi, CHART_H - PAD, 8};
    page += axes("column", "gain / centre", 0, hostemu::MESH_COLS - 1, 0, hi);
    for (size_t c = 0; c < hostemu::LSC_CHANNEL_COUNT; ++c) {
        const falloff &f = falloff_[c];
        if (f.count == 0) {
            continue;
        }
        // The band is one closed outline: the maxima from left to right, then the minima from
        // right to left. Running both the same way would make the polygon cross itself.
        std::string band;
        std::string line;
        for (size_t col = 0; col < hostemu::MESH_COLS; ++col) {
            band += coord(cx.at(static_cast<double>(col))) + "," + coord(cy.at(f.max[col])) + " ";
            line += coord(cx.at(static_cast<double>(col))) + "," +
                    coord(cy.at(f.sum[col] / static_cast<double>(f.count))) + " ";
        }
        // Tests before it decrements, so the unsigned index visits the last column down to 0 and
        // then stops.
        for (size_t col = hostemu::MESH_COLS; col-- > 0;) {
            band += coord(cx.at(static_cast<double>(col))) + "," + coord(cy.at(f.min[col])) + " ";
        }
        page += std::string("<polygon class=\"lsc-band\" fill=\"") + CHANNEL_COLOURS[c] +
                "\" points=\"" + band + "\"/><polyline class=\"lsc-falloff\" stroke=\"" +
                CHANNEL_COLOURS[c] + "\" data-channel=\"" + hostemu::LSC_CHANNEL_NAMES[c] +
                "\" points=\"" + line + "\"><title>" + CHANNEL_TITLES[c] + "</title></polyline>";
    }
    page += "</svg></figure>\n</div>\n";

    page += "<h2>Failing modules: " + std::to_string(failing_count_) +
            "</h2>\n<ul class=\"failing\">\n";
    for (size_t i = 0; i < failing_.size(); ++i) {
        const failing &f = failing_[i];
        page += "<li>";
        // Only modules with maps get a section further down, so only they are linked; both loops
        // use the position in failing_ as the anchor.
        page += f.maps >= 0 ? "<a href=\"#module-" + std::to_string(i) + "\">" +
                                  escaped_html(f.path) + "</a>"
                            : escaped_html(f.path);
        page += ": " + escaped_html(f.why) + "</li>\n";
    }
    if (failing_count_ > failing_.size()) {
        page += "<li>and " + std::to_string(failing_count_ - failing_.size()) + " more</li>\n";
    }
    page += "</ul>\n";
    if (!maps_.empty()) {
        page += reports::page_controls();
    }
    const std::span<const hostemu::block_layout> blocks = hostemu::blocks();
    for (size_t i = 0; i < failing_.size(); ++i) {
        const failing &f = failing_[i];
        if (f.maps < 0) {
            continue;
        }
        page += "<section class=\"module\" id=\"module-" + std::to_string(i) + "\"><h2>" +
                escaped_html(f.path) + "</h2><p>" + escaped_html(f.why) + "</p><p>";
        // Verdicts are stored in the order of hostemu::blocks(), so one index serves both.
        for (size_t b = 0; b < blocks.size(); ++b) {
            page += std::string(b == 0 ? "" : ", ") + blocks[b].title + " " +
                    hostemu::verdict_name(f.verdicts[b]);
        }
        page += "</p>" + reports::heatmap_figures(static_cast<size_t>(f.maps)) + "</section>\n";
    }
    // Comes after the sections, once all the figures are in the page. The array keeps the order of
    // maps_, which the index given to heatmap_figures relies on.
    page += reports::heatmap_script(maps_) + "</body></html>\n";
    return page;
}

} // namespace lot
