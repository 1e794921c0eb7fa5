// The lot page's six charts, each over robust axes with its limits drawn.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "lot/charts.h"
#include "lot/page.h"
#include "lot/page_fields.h"
#include "report/html.h"

namespace lot {
namespace {

// A colour per lens-shading channel, in the table's order (R, Gr, Gb, B).
const char *const CHANNEL_COLOURS[] = {"#d62728", "#2ca02c", "#17becf", "#1f77b4"};

// Four significant digits, for titles and tooltips: 0.98765 gives "0.9877" and 123456 gives
// "1.235e+05". Even a negative number with a three-digit exponent fits the 32 characters.
// Positions on the charts are passed as the unrounded doubles, so this rounding moves nothing.
std::string num(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", v);
    return text;
}

// The number is that of the samples held for drawing, which can be smaller than the lot. The
// stride is named only when it is above 1, so 12 samples at stride 1 read just "12 modules".
std::string sampled(size_t drawn, size_t stride)
{
    return std::to_string(drawn) + " modules" +
           (stride > 1 ? ", every " + std::to_string(stride) + "th" : std::string());
}

// An absent range or an open end adds nothing, so a rule with only a minimum gives one value. The
// charts hand these ends to robust_span apart from the samples, so that the axis is worked out
// with the limits known.
void add_ends(std::vector<double> &to, const std::optional<range> &r)
{
    if (r && r->min) {
        to.push_back(*r->min);
    }
    if (r && r->max) {
        to.push_back(*r->max);
    }
}

// A range's ends as lines across the chart: upright for x, level for y.
void draw_range(svg_chart &chart, const std::optional<range> &r, bool along_x, span other,
                const std::string &rule)
{
    // Callers pass whatever limit_range gave them, so a rule without a range has to end here with
    // nothing drawn.
    if (!r) {
        return;
    }
    // Both ends go through the same body, paired with the word their title needs. Either may be
    // open, and a one-sided range then draws a single line.
    for (const auto &[end, word] : {std::pair{r->min, "min"}, std::pair{r->max, "max"}}) {
        if (!end) {
            continue;
        }
        const std::string title = rule + " " + word + " " + num(*end);
        // The span in other belongs to the axis the limit is not on: sy for a range on x, sx for a
        // range on y. With the spans swapped, the line would start and end at values of the wrong
        // quantity.
        if (along_x) {
            chart.limit(*end, other.lo, *end, other.hi, title);
        } else {
            chart.limit(other.lo, *end, other.hi, *end, title);
        }
    }
}

// Keeps the samples' order and leaves them untouched; no samples give an empty vector, and
// robust_span then has only the extra values to work from.
std::vector<double> xs_of(const auto &samples)
{
    std::vector<double> out;
    out.reserve(samples.size());
    for (const auto &s : samples) {
        out.push_back(s.x);
    }
    return out;
}

std::vector<double> ys_of(const auto &samples)
{
    std::vector<double> out;
    out.reserve(samples.size());
    for (const auto &s : samples) {
        out.push_back(s.y);
    }
    return out;
}

} // namespace

// "Ppk: R/Gr over golden 1.234, B/Gb over golden 0.987": the performance index of each
// quantity drawn against limits, over every module (not only the ones drawn), from the
// sample standard deviation; empty when none has limits.
std::string lot_page::ppk_note(std::initializer_list<const char *> names) const
{
    std::string out;
    // The outer loop follows the caller's names, so the note lists quantities in the order asked
    // for and not in the order limited_ was filled. A name that limited_ does not hold adds
    // nothing, which is how a quantity without limits stays out of the note.
    for (const char *name : names) {
        for (const limited &l : limited_) {
            if (l.name != name) {
                continue;
            }
            const spc::capability c = spc::capability_of(
                l.figures.mean(), std::nullopt, l.figures.sigma_overall(), l.lower, l.upper);
            // The dash stays when capability_of gives no ppk, so a quantity with limits is still
            // listed by its label.
            char ppk[32] = "-";
            if (c.ppk) {
                std::snprintf(ppk, sizeof ppk, "%.3f", *c.ppk);
            }
            out += (out.empty() ? "Ppk: " : ", ") + l.label + " " + ppk;
        }
    }
    return out;
}

// White balance: each module's ratios over its golden sample's, 1 where they agree; the
// golden rule's percentage as a square around 1.
std::string lot_page::wb_golden_chart() const
{
    const charted_fields &c = charted();
    const std::optional<double> pr = limit_percent(limits_, rule_name(c.r_gr) + "_golden");
    const std::optional<double> pb = limit_percent(limits_, rule_name(c.b_gb) + "_golden");
    // The target 1 goes in even without a rule, so the axis is worked out with the point of
    // agreement known whatever the modules do.
    std::vector<double> x_also = {1.0};
    std::vector<double> y_also = {1.0};
    // The percentage becomes two ends around 1: a limit of 5 gives 0.95 and 1.05. The lines drawn
    // further down use the same sum, so a change to one has to be made to both or the axis may no
    // longer suit its limits.
    if (pr) {
        x_also.insert(x_also.end(), {1 - *pr / 100, 1 + *pr / 100});
    }
    if (pb) {
        y_also.insert(y_also.end(), {1 - *pb / 100, 1 + *pb / 100});
    }
    const span sx = robust_span(xs_of(wb_golden_), x_also);
    const span sy = robust_span(ys_of(wb_golden_), y_also);
    svg_chart chart("wb-golden", sx, std::string(c.r_gr.label) + " over " + c.golden_r_gr.label, sy,
                    std::string(c.b_gb.label) + " over " + c.golden_b_gr.label);
    // One pass draws the lower side and one the upper. Each axis has its own rule, so with only
    // one of the two percentages set the chart shows a pair of parallel lines in place of the
    // square.
    for (double sign : {-1.0, 1.0}) {
        if (pr) {
            const double x = 1 + sign * *pr / 100;
            chart.limit(x, sy.lo, x, sy.hi,
                        rule_name(c.r_gr) + "_golden at most " + num(*pr) + "%");
        }
        if (pb) {
            const double y = 1 + sign * *pb / 100;
            chart.limit(sx.lo, y, sx.hi, y,
                        rule_name(c.b_gb) + "_golden at most " + num(*pb) + "%");
        }
    }
    for (const sample &s : wb_golden_) {
        chart.point(s.x, s.y, group_colour(s.group), num(s.x) + ", " + num(s.y));
    }
    return chart_figure(report::capitalised(hostemu::block_of(c.r_gr).title) +
                            ", module over golden (" + sampled(wb_golden_.size(), stride_) + ")",
                        chart, group_legend(), ppk_note({"wbg.r", "wbg.b"}));
}

// White balance ratios as the module stores them, with their ranges.
std::string lot_page::wb_ratio_chart() const
{
    const charted_fields &c = charted();
    const std::optional<range> rx = limit_range(limits_, rule_name(c.r_gr));
    const std::optional<range> ry = limit_range(limits_, rule_name(c.b_gb));
    std::vector<double> x_also;
    std::vector<double> y_also;
    // Each axis gets only its own rule's ends; both spans must exist before the chart is built and
    // before the limits are drawn, since each line runs the full length of the other axis.
    add_ends(x_also, rx);
    add_ends(y_also, ry);
    const span sx = robust_span(xs_of(wb_ratio_), x_also);
    const span sy = robust_span(ys_of(wb_ratio_), y_also);
    svg_chart chart("wb-ratios", sx, c.r_gr.label, sy, c.b_gb.label);
    draw_range(chart, rx, true, sy, rule_name(c.r_gr));
    draw_range(chart, ry, false, sx, rule_name(c.b_gb));
    for (const sample &s : wb_ratio_) {
        chart.point(s.x, s.y, group_colour(s.group), num(s.x) + ", " + num(s.y));
    }
    return chart_figure(report::capitalised(hostemu::block_of(c.r_gr).title) + " ratios (" +
                            sampled(wb_ratio_.size(), stride_) + ")",
                        chart, group_legend(), ppk_note({"wb.r", "wb.b"}));
}

// AF stroke: modules per bar of PAGE_AF_BIN codes, each bar its groups stacked.
std::string lot_page::stroke_chart() const
{
    const charted_fields &c = charted();
    const std::optional<range> limit = limit_range(limits_, rule_name(c.stroke));
    // The count over all bins is needed before the percentile pass, which turns a share of the
    // modules into a rank. It covers the whole histogram, including bars that later fall outside
    // the axis.
    size_t total = 0;
    for (const auto &[bin, by_group] : strokes_) {
        for (const auto &[g, n] : by_group) {
            total += n;
        }
    }
    // The codes at the 1st and the 99th percentile, from the bars' counts.
    std::vector<double> ends;
    // strokes_ is a map ordered by bin, so a running count gives each bin the zero-based ranks
    // from before up to seen - 1. This holds only while the bins are walked in ascending order.
    size_t seen = 0;
    for (const auto &[bin, by_group] : strokes_) {
        const size_t before = seen;
        for (const auto &[g, n] : by_group) {
            seen += n;
        }
        // With 200 modules the 1st percentile is rank 2 (0.01 * 199 = 1.99) and the 99th is rank
        // 197 (0.99 * 199 = 197.01). The lambda runs only inside the loop, so an empty histogram
        // never reaches total - 1, which would wrap round.
        const auto rank = [&](double p) {
            return static_cast<size_t>(std::lround(p * static_cast<double>(total - 1)));
        };
        // The low percentile takes its bin's lower edge and the high one its bin's upper edge, so
        // both bars are covered whole. If the ranks fall in bins 30 and 41, ends holds 300 and
        // 420.
        if (before <= rank(0.01) && rank(0.01) < seen) {
            ends.push_back(static_cast<double>(bin * PAGE_AF_BIN));
        }
        if (before <= rank(0.99) && rank(0.99) < seen) {
            ends.push_back(static_cast<double>((bin + 1) * PAGE_AF_BIN));
        }
    }
    std::vector<double> also;
    add_ends(also, limit);
    const span sx = robust_span(ends, also);
    // Starting at 1 keeps the height of the y axis above zero when no bar lies inside the x axis.
    size_t most = 1;
    for (const auto &[bin, by_group] : strokes_) {
        size_t n = 0;
        for (const auto &[g, k] : by_group) {
            n += k;
        }
        // Only bars wholly inside the axis count for the height, by the same test that decides
        // below which bars are drawn. If the two differed, a tall bar left out could flatten the
        // rest, or a drawn one could rise past the top.
        if (static_cast<double>(bin * PAGE_AF_BIN) >= sx.lo &&
            static_cast<double>((bin + 1) * PAGE_AF_BIN) <= sx.hi) {
            most = std::max(most, n);
        }
    }
    // Five percent of headroom above the tallest bar: 40 modules give an axis up to 42.
    const span sy{0, static_cast<double>(most) * 1.05};
    svg_chart chart("af-stroke", sx, std::string(c.stroke.label) + " (" + c.stroke.unit + ")", sy,
                    "modules");
    draw_range(chart, limit, true, sy, rule_name(c.stroke));
    size_t below = 0;
    size_t above = 0;
    for (const auto &[bin, by_group] : strokes_) {
        const double x0 = static_cast<double>(bin * PAGE_AF_BIN);
        const double x1 = x0 + PAGE_AF_BIN;
        size_t n = 0;
        for (const auto &[g, k] : by_group) {
            n += k;
        }
        // A bar that crosses an edge counts as outside with all its modules, as the histogram does
        // not know where in the bar they lie. With an axis starting at 305, the bar 300 to 310
        // goes to below. None are lost: each bar is either drawn or counted here.
        if (x0 < sx.lo || x1 > sx.hi) {
            (x0 < sx.lo ? below : above) += n;
            continue;
        }
        double y = 0;
        // Groups are stacked from the lowest index up, each part starting where the last one
        // ended, so a bar's full height is its number of modules. The title gives whole codes with
        // the end included: a bar from 300 to 310 reads "300..309".
        for (const auto &[g, k] : by_group) {
            chart.bar(x0, x1, y, y + static_cast<double>(k), group_colour(g),
                      std::to_string(static_cast<int64_t>(x0)) + ".." +
                          std::to_string(static_cast<int64_t>(x1) - 1) + ": " + std::to_string(k));
            y += static_cast<double>(k);
        }
    }
    // A side with no modules outside gets no marker.
    for (const auto &[high, n] : {std::pair{false, below}, std::pair{true, above}}) {
        if (n > 0) {
            chart.outside_bars(high, n,
                               std::to_string(n) + (high ? " above " : " below ") +
                                   tick_text(high ? sx.hi : sx.lo, 1));
        }
    }
    return chart_figure(report::capitalised(hostemu::block_of(c.stroke).title) + " " +
                            c.stroke.label + ", " + c.stroke.meaning + " (bars of " +
                            std::to_string(PAGE_AF_BIN) + " " + c.stroke.unit + ")",
                        chart, group_legend(), ppk_note({"stroke"}));
}

// Each lens-shading channel's corner to centre, a row each, with its range.
std::string lot_page::corner_chart() const
{
    const charted_fields &c = charted();
    const std::string figure_name = hostemu::mesh_statistics()[corner_figure()].name;
    std::vector<double> values;
    std::vector<double> also;
    std::vector<std::string> rows;
    // The bound by both sizes makes rows the measure of how many channels are drawn. The later
    // loops run to rows.size() and may therefore index c.lsc and corners_ without checks of their
    // own.
    for (size_t m = 0; m < c.lsc.size() && m < corners_.size(); ++m) {
        for (const auto &[v, g] : corners_[m]) {
            values.push_back(v);
        }
        add_ends(also, limit_range(limits_, rule_name(*c.lsc[m]) + "." + figure_name));
        rows.emplace_back(c.lsc[m]->label);
    }
    // One x axis serves all channels, from their values and limits taken together, so the rows can
    // be compared by eye.
    const span sx = robust_span(values, also);
    svg_chart chart("lsc-corner", sx, hostemu::mesh_statistics()[corner_figure()].label, {0, 1},
                    "channel", rows);
    for (size_t m = 0; m < rows.size(); ++m) {
        const std::string rule = rule_name(*c.lsc[m]) + "." + figure_name;
        const std::optional<range> r = limit_range(limits_, rule);
        // Without a range both ends are absent, and the loop then draws nothing. A limit spans
        // only its own channel's row, from 0 to 1 within it, because each channel has a rule of
        // its own.
        for (const auto &[end, word] : {std::pair{r ? r->min : std::nullopt, "min"},
                                        std::pair{r ? r->max : std::nullopt, "max"}}) {
            if (end) {
                chart.limit(*end, row_y(m, rows.size(), 0), *end, row_y(m, rows.size(), 1),
                            rule + " " + word + " " + num(*end));
            }
        }
        // The place within the row carries no meaning, only the x value does. It depends on the
        // index alone (0, 0.618, 0.236, 0.854, ...), so the same samples come out at the same
        // places each time.
        for (size_t i = 0; i < corners_[m].size(); ++i) {
            // The golden ratio's fractions spread equal values across the row.
            const double spread = std::fmod(static_cast<double>(i) * 0.6180339887, 1.0);
            const auto &[v, g] = corners_[m][i];
            chart.point(v, row_y(m, rows.size(), spread), group_colour(g), rows[m] + " " + num(v));
        }
    }
    return chart_figure(
        "Lens-shading " + std::string(hostemu::mesh_statistics()[corner_figure()].label) +
            " by channel (" + sampled(corners_.empty() ? 0 : corners_[0].size(), stride_) + ")",
        chart, group_legend(), ppk_note({"corner.0", "corner.1", "corner.2", "corner.3"}));
}

// Lens shading: the middle row over the centre cell, mean line and min..max band.
std::string lot_page::falloff_chart() const
{
    const charted_fields &c = charted();
    // The seed 1.0 is the centre cell's own value, since the rows are taken over it; it also
    // leaves robust_span something to work from when no channel has data.
    std::vector<double> means = {1.0};
    for (const falloff &f : falloff_) {
        // The count is tested in the loop's condition, so a channel without modules adds neither a
        // division by zero nor its zeroed extremes to the axis.
        for (size_t col = 0; f.count > 0 && col < hostemu::MESH_COLS; ++col) {
            means.push_back(f.sum[col] / static_cast<double>(f.count));
            means.push_back(f.min[col]);
            means.push_back(f.max[col]);
        }
    }
    // Each channel's corner-to-centre range, which bounds how far the shading falls off.
    const std::string figure_name = hostemu::mesh_statistics()[corner_figure()].name;
    // The ranges are kept with their rule names because the axis needs their ends before the chart
    // exists, while the lines can be drawn only after it.
    std::vector<std::pair<std::string, std::optional<range>>> ranges;
    std::vector<double> also = {1.0};
    for (const hostemu::dump_field *mesh : c.lsc) {
        const std::string rule = rule_name(*mesh) + "." + figure_name;
        ranges.emplace_back(rule, limit_range(limits_, rule));
        add_ends(also, ranges.back().second);
    }
    const span sy = robust_span(means, also);
    const span sx = {0, hostemu::MESH_COLS - 1};
    svg_chart chart("lsc-falloff", sx, "column", sy, "gain / centre");
    for (const auto &[rule, r] : ranges) {
        draw_range(chart, r, false, sx, rule);
    }
    std::string legend;
    for (size_t m = 0; m < falloff_.size() && m < c.lsc.size(); ++m) {
        const falloff &f = falloff_[m];
        // The colour goes by channel here and not by group, as the curves are totals over the lot;
        // the modulo keeps the index in range should there be more channels than colours.
        const char *colour = CHANNEL_COLOURS[m % std::size(CHANNEL_COLOURS)];
        legend += legend_swatch(colour, std::string(c.lsc[m]->label) + " mean, min..max");
        // The legend entry has already been added, so a channel without data is still named;
        // skipping here avoids dividing by its zero count.
        if (f.count == 0) {
            continue;
        }
        std::vector<std::pair<double, double>> line;
        std::vector<std::pair<double, double>> upper;
        std::vector<std::pair<double, double>> lower;
        // The extremes are taken column by column, so an edge of the band may join cells of
        // different modules and need not be the curve of one of them.
        for (size_t col = 0; col < hostemu::MESH_COLS; ++col) {
            const double x = static_cast<double>(col);
            line.emplace_back(x, f.sum[col] / static_cast<double>(f.count));
            upper.emplace_back(x, f.max[col]);
            lower.emplace_back(x, f.min[col]);
        }
        chart.band(upper, lower, colour);
        chart.polyline(line, colour, c.lsc[m]->label);
    }
    return chart_figure("Lens-shading falloff, middle row over the centre cell", chart, legend,
                        ppk_note({"corner.0", "corner.1", "corner.2", "corner.3"}));
}

// PDAF: each module's smallest and largest gain-map cell, with the gain range.
std::string lot_page::gain_chart() const
{
    const charted_fields &c = charted();
    const std::string rule = std::string(hostemu::pdaf_block().key) + ".gain";
    const std::optional<range> r = limit_range(limits_, rule);
    std::vector<double> x_also;
    std::vector<double> y_also;
    // Only the minimum matters to the smallest cell and only the maximum to the largest, so each
    // axis takes one end of the shared range. draw_range would put both ends on one axis.
    if (r && r->min) {
        x_also.push_back(*r->min);
    }
    if (r && r->max) {
        y_also.push_back(*r->max);
    }
    const span sx = robust_span(xs_of(gain_), x_also);
    const span sy = robust_span(ys_of(gain_), y_also);
    svg_chart chart("pdaf-gain", sx, "smallest cell", sy, "largest cell");
    if (r && r->min) {
        chart.limit(*r->min, sy.lo, *r->min, sy.hi, rule + " min " + num(*r->min));
    }
    if (r && r->max) {
        chart.limit(sx.lo, *r->max, sx.hi, *r->max, rule + " max " + num(*r->max));
    }
    // A module keeps the range when its x is not under the minimum and its y not over the maximum;
    // its other cells lie between those two.
    for (const sample &s : gain_) {
        chart.point(s.x, s.y, group_colour(s.group), num(s.x) + ".." + num(s.y));
    }
    // The maps are named by their labels only when there are exactly two; any other number falls
    // back to the general words.
    const std::string maps = c.gain_maps.size() == 2 ? std::string(c.gain_maps[0]->label) +
                                                           " and " + c.gain_maps[1]->label
                                                     : std::string("gain maps");
    return chart_figure("PDAF " + maps + ", smallest and largest cell (" +
                            sampled(gain_.size(), stride_) + ")",
                        chart, group_legend(), ppk_note({"gain.lo", "gain.hi"}));
}

} // namespace lot
