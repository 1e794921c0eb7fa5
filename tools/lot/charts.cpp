// Ranges, ticks and the SVG of the lot page's charts.
#include "lot/charts.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>

#include "report/html.h"

namespace lot {
namespace {

// In SVG units: the paddings leave a plot area from x 64 to 406 and y 12 to 256, that is 342 by
// 244. The wide left and bottom paddings hold the tick texts and axis titles, whose fixed offsets
// in svg() rely on them.
constexpr double CHART_W = 420;
constexpr double CHART_H = 300;
constexpr double PAD_LEFT = 64;
constexpr double PAD_RIGHT = 14;
constexpr double PAD_TOP = 12;
constexpr double PAD_BOTTOM = 44;
constexpr double LOW_PERCENTILE = 0.01;
constexpr double HIGH_PERCENTILE = 0.99;
constexpr double MARGIN = 0.05;        // of the span, on each side
constexpr double LONE_SPAN = 0.02;     // of a single value, on each side
constexpr double LONE_SPAN_MIN = 1e-3; // around zero
constexpr double ROW_HEIGHT = 0.8;     // of a category's row its points take
constexpr int TICKS_MAX = 50;

const char *const PALETTE[GROUP_COLOURS] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
                                            "#8c564b", "#e377c2", "#17becf", "#bcbd22", "#393b79"};
const char OTHER_COLOUR[] = "#7f7f7f";

// One decimal keeps the markup short, at a tenth of an SVG unit.
std::string coord(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

// Only the text is escaped. anchor and css go into the attributes as they are, so they must be
// fixed words.
std::string text_at(double x, double y, const std::string &text, const char *anchor,
                    const char *css = nullptr)
{
    return "<text x=\"" + coord(x) + "\" y=\"" + coord(y) + "\" text-anchor=\"" + anchor + "\"" +
           (css != nullptr ? std::string(" class=\"") + css + "\"" : "") + ">" +
           report::escaped_html(text) + "</text>";
}

std::string line_at(double x1, double y1, double x2, double y2, const char *css)
{
    return "<line class=\"" + std::string(css) + "\" x1=\"" + coord(x1) + "\" y1=\"" + coord(y1) +
           "\" x2=\"" + coord(x2) + "\" y2=\"" + coord(y2) + "\"/>";
}

double clamped(double v, span s)
{
    return std::clamp(v, s.lo, s.hi);
}

bool inside(double v, span s)
{
    return v >= s.lo && v <= s.hi;
}

} // namespace

// Takes values by copy because it removes and reorders them. The result has hi above lo for
// ordinary finite input, which px and py need for their division.
span robust_span(std::vector<double> values, const std::vector<double> &also)
{
    // Goes first: a NaN has no place in the ordering that nth_element and min_element rely on.
    values.erase(
        std::remove_if(values.begin(), values.end(), [](double v) { return !std::isfinite(v); }),
        values.end());
    std::vector<double> ends;
    if (!values.empty()) {
        const double last = static_cast<double>(values.size() - 1);
        // Nearest rank: 101 values give ranks 1 and 99, so the lowest and the highest are left
        // out. Up to 50 values the ranks round to the first and the last, and nothing is left out.
        const auto rank = [&](double p) { return static_cast<ptrdiff_t>(std::lround(p * last)); };
        for (const double p : {LOW_PERCENTILE, HIGH_PERCENTILE}) {
            const auto at = values.begin() + rank(p);
            std::nth_element(values.begin(), at, values.end());
            ends.push_back(*at);
        }
    }
    // These skip the percentiles, so a finite limit is inside the axis however far it lies from
    // the values.
    for (double v : also) {
        if (std::isfinite(v)) {
            ends.push_back(v);
        }
    }
    // Nothing finite to span: any range of non-zero width will do for an empty chart.
    if (ends.empty()) {
        return {0, 1};
    }
    double lo = *std::min_element(ends.begin(), ends.end());
    double hi = *std::max_element(ends.begin(), ends.end());
    // One distinct value gets a width of its own: 50 spans 49 to 51, and 0 spans -0.001 to 0.001,
    // where 2 % of the value would be nothing.
    if (hi - lo <= 0) {
        const double half = std::max(std::fabs(lo) * LONE_SPAN, LONE_SPAN_MIN);
        return {lo - half, hi + half};
    }
    const double pad = (hi - lo) * MARGIN;
    return {lo - pad, hi + pad};
}

// Rounds the raw step up to 1, 2, 5 or 10 times a power of ten, so there are often fewer ticks
// than count. For -5 to 105 and a count of 5 the raw step is 22, the power 10 and the step 50,
// which gives 0, 50 and 100.
std::vector<double> round_ticks(span s, size_t count)
{
    const double raw = (s.hi - s.lo) / static_cast<double>(std::max<size_t>(count, 1));
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    // Stays when the raw step is above 5 times the power: 60 becomes 100.
    double step = power * 10;
    for (double m : {1.0, 2.0, 5.0}) {
        if (m * power >= raw) {
            step = m * power;
            break;
        }
    }
    std::vector<double> ticks;
    if (!std::isfinite(step) || !(step > 0)) {
        return {s.lo, s.hi}; // a span of nothing, or of everything
    }
    const double first = std::ceil(s.lo / step);
    for (int k = 0; k <= TICKS_MAX; ++k) {
        // Multiplied out from the index rather than summed, so that rounding errors do not build
        // up from tick to tick.
        const double t = (first + k) * step;
        // The tolerance keeps a last tick that rounding puts just past the end, as 3 * 0.1 comes
        // out slightly above 0.3.
        if (t > s.hi + step * 1e-9) {
            break;
        }
        // A tiny remainder or a negative zero would otherwise be printed as "-0".
        ticks.push_back(std::fabs(t) < step * 1e-9 ? 0.0 : t);
    }
    return ticks;
}

std::string tick_text(double v, double step)
{
    // A step of 50 gives 0 decimals, 0.2 gives 1 and 0.05 gives 2. The 1e-9 keeps a power of ten
    // whose logarithm comes out just under a whole number from getting one decimal too many. step
    // must be above zero.
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

const char *group_colour(size_t group)
{
    return group < GROUP_COLOURS ? PALETTE[group] : OTHER_COLOUR;
}

svg_chart::svg_chart(std::string id, span x, std::string x_title, span y, std::string y_title,
                     std::vector<std::string> rows)
    : id_(std::move(id)), x_(x), x_title_(std::move(x_title)), y_(y), y_title_(std::move(y_title)),
      rows_(std::move(rows))
{
    // Each category takes one unit of y, so the y span passed in is replaced: three rows make 0 to
    // 3.
    if (!rows_.empty()) {
        y_ = {0, static_cast<double>(rows_.size())};
    }
}

// Clamps first, so the result stays in the plot area. On an axis of 0 to 100, 50 lands at 235 and
// 150 at the right edge, 406.
double svg_chart::px(double x) const
{
    return PAD_LEFT + (clamped(x, x_) - x_.lo) / (x_.hi - x_.lo) * (CHART_W - PAD_LEFT - PAD_RIGHT);
}

// Subtracts from the bottom because SVG's y grows downwards: y_.lo lands at 256 and y_.hi at 12.
double svg_chart::py(double y) const
{
    return CHART_H - PAD_BOTTOM -
           (clamped(y, y_) - y_.lo) / (y_.hi - y_.lo) * (CHART_H - PAD_TOP - PAD_BOTTOM);
}

void svg_chart::point(double x, double y, const char *colour, const std::string &title)
{
    const bool out = !inside(x, x_) || !inside(y, y_);
    outside_ += out ? 1 : 0;
    const std::string tip = "<title>" + report::escaped_html(title) + "</title>";
    if (!out) {
        body_ += "<circle class=\"point\" cx=\"" + coord(px(x)) + "\" cy=\"" + coord(py(y)) +
                 "\" r=\"3\" fill=\"" + colour + "\">" + tip + "</circle>";
        return;
    }
    // A diamond at the edge the value lies beyond.
    const double cx = px(x);
    const double cy = py(y);
    body_ += "<path class=\"outside\" d=\"M" + coord(cx) + " " + coord(cy - 5) + "L" +
             coord(cx + 5) + " " + coord(cy) + "L" + coord(cx) + " " + coord(cy + 5) + "L" +
             coord(cx - 5) + " " + coord(cy) + "Z\" fill=\"" + colour + "\">" + tip + "</path>";
}

// Borrows point() for the marker: a value one whole span beyond the axis is sure to count as
// outside and is clamped to that edge. point() adds 1 to the count, which is then replaced, so
// that seven modules count as seven.
void svg_chart::outside_bars(bool above, size_t n, const std::string &title)
{
    const size_t before = outside_;
    point(above ? x_.hi + (x_.hi - x_.lo) : x_.lo - (x_.hi - x_.lo), y_.lo, OTHER_COLOUR, title);
    outside_ = before + n;
}

void svg_chart::bar(double x0, double x1, double y0, double y1, const char *colour,
                    const std::string &title)
{
    const double left = px(x0);
    const double top = py(y1);
    // One unit narrower than its interval, to leave a gap to the next bar, but at least 1 wide so
    // that a thin bar stays visible.
    body_ += "<rect class=\"bar\" x=\"" + coord(left) + "\" y=\"" + coord(top) + "\" width=\"" +
             coord(std::max(1.0, px(x1) - left - 1)) + "\" height=\"" +
             coord(std::max(0.0, py(y0) - top)) + "\" fill=\"" + colour + "\"><title>" +
             report::escaped_html(title) + "</title></rect>";
}

void svg_chart::limit(double x0, double y0, double x1, double y1, const std::string &title)
{
    // chart_figure reads this count to decide whether the legend names the limit line.
    ++limits_;
    body_ += "<line class=\"limit\" x1=\"" + coord(px(x0)) + "\" y1=\"" + coord(py(y0)) +
             "\" x2=\"" + coord(px(x1)) + "\" y2=\"" + coord(py(y1)) + "\"><title>" +
             report::escaped_html(title) + "</title></line>";
}

void svg_chart::polyline(const std::vector<std::pair<double, double>> &points, const char *colour,
                         const std::string &title)
{
    std::string at;
    for (const auto &[x, y] : points) {
        at += coord(px(x)) + "," + coord(py(y)) + " ";
    }
    body_ += "<polyline class=\"series\" stroke=\"" + std::string(colour) + "\" points=\"" + at +
             "\"><title>" + report::escaped_html(title) + "</title></polyline>";
}

// Runs along upper, then back along lower, to close one outline. Both must be in the same x order,
// or the polygon crosses itself.
void svg_chart::band(const std::vector<std::pair<double, double>> &upper,
                     const std::vector<std::pair<double, double>> &lower, const char *colour)
{
    std::string at;
    for (const auto &[x, y] : upper) {
        at += coord(px(x)) + "," + coord(py(y)) + " ";
    }
    for (auto it = lower.rbegin(); it != lower.rend(); ++it) {
        at += coord(px(it->first)) + "," + coord(py(it->second)) + " ";
    }
    body_ += "<polygon class=\"band\" fill=\"" + std::string(colour) + "\" points=\"" + at + "\"/>";
}

std::string svg_chart::svg() const
{
    const double left = PAD_LEFT;
    const double right = CHART_W - PAD_RIGHT;
    const double top = PAD_TOP;
    const double bottom = CHART_H - PAD_BOTTOM;
    std::string out = "<svg class=\"chart\" id=\"" + id_ + "\" width=\"" + coord(CHART_W) +
                      "\" height=\"" + coord(CHART_H) + "\" viewBox=\"0 0 " + coord(CHART_W) + " " +
                      coord(CHART_H) + "\">";
    const std::vector<double> xs = round_ticks(x_);
    // A lone tick has no neighbour to take a step from; 1 prints it without decimals.
    const double x_step = xs.size() > 1 ? xs[1] - xs[0] : 1;
    for (double t : xs) {
        out += line_at(px(t), top, px(t), bottom, "grid") +
               line_at(px(t), bottom, px(t), bottom + 4, "axis") +
               text_at(px(t), bottom + 15, tick_text(t, x_step), "middle", "tick");
    }
    if (rows_.empty()) {
        const std::vector<double> ys = round_ticks(y_);
        const double y_step = ys.size() > 1 ? ys[1] - ys[0] : 1;
        for (double t : ys) {
            out += line_at(left, py(t), right, py(t), "grid") +
                   line_at(left - 4, py(t), left, py(t), "axis") +
                   text_at(left - 6, py(t) + 3, tick_text(t, y_step), "end", "tick");
        }
    }
    for (size_t r = 0; r < rows_.size(); ++r) {
        // Row 0 is at the top, where y is largest: of three rows the middles are 2.5, 1.5 and 0.5,
        // the same as row_y gives for a spread of 0.5.
        const double middle = static_cast<double>(rows_.size() - r) - 0.5;
        out += text_at(left - 6, py(middle) + 3, rows_[r], "end", "tick");
    }
    out += line_at(left, bottom, right, bottom, "axis") + line_at(left, top, left, bottom, "axis") +
           text_at((left + right) / 2, bottom + 34, x_title_, "middle") +
           "<text class=\"axis-title\" transform=\"translate(12 " + coord((top + bottom) / 2) +
           ") rotate(-90)\" text-anchor=\"middle\">" + report::escaped_html(y_title_) + "</text>";
    // The body comes last, as SVG paints in document order and the data must lie over the grid.
    return out + body_ + "</svg>";
}

// Reads the chart's counts and drawing as they stand, so everything must be drawn before this
// call. legend is inserted as markup, as legend_swatch makes it, while caption and note are
// escaped here.
std::string chart_figure(const std::string &caption, const svg_chart &chart,
                         const std::string &legend, const std::string &note)
{
    std::string out =
        "<figure><figcaption>" + report::escaped_html(caption) + "</figcaption>" + chart.svg();
    if (chart.outside() > 0) {
        out += "<p class=\"outliers\" data-count=\"" + std::to_string(chart.outside()) + "\">" +
               std::to_string(chart.outside()) + (chart.outside() == 1 ? " module" : " modules") +
               " outside the axes, drawn at their edge</p>";
    }
    if (!note.empty()) {
        out += "<p class=\"note\">" + report::escaped_html(note) + "</p>";
    }
    std::string items = legend;
    if (chart.limits() > 0) {
        items += "<span><span class=\"limit-swatch\"></span>limit</span>";
    }
    return out + "<div class=\"series-legend\">" + items + "</div></figure>\n";
}

std::string legend_swatch(const char *colour, const std::string &name)
{
    return "<span><span class=\"swatch\" style=\"background:" + std::string(colour) + "\"></span>" +
           report::escaped_html(name) + "</span>";
}

// Points take the middle 0.8 of a row, so neighbouring rows stay 0.2 apart: row 0 of 3 runs from
// 2.1 at spread 0 to 2.9 at spread 1.
double row_y(size_t row, size_t rows, double spread)
{
    return static_cast<double>(rows - row) - 0.5 + (spread - 0.5) * ROW_HEIGHT;
}

} // namespace lot
