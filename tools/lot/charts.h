// The lot page's charts as inline SVG: axes over a robust range (the 1st to the 99th
// percentile of what is drawn, widened to take in the limits), ticks at round values,
// points and bars, the limits as dashed lines, and every point outside the axes drawn
// at their edge and counted.
#ifndef ZORBEL_OTP_LOT_CHARTS_H
#define ZORBEL_OTP_LOT_CHARTS_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace lot {

// What an axis spans, both ends included.
struct span {
    double lo;
    double hi;
};

// The 1st to the 99th percentile of values (nearest rank), widened to take in each of
// also, with a margin; a span of its own around a single value. values may be empty.
span robust_span(std::vector<double> values, const std::vector<double> &also);
// Ticks at round values (1, 2 or 5 times a power of ten apart), about count of them.
std::vector<double> round_ticks(span s, size_t count = 5);
// A tick's text, with as many decimals as the ticks' step needs.
std::string tick_text(double v, double step);

// A group's colour, by its place among the lot's groups; past the palette, one for all.
const char *group_colour(size_t group);
constexpr size_t GROUP_COLOURS = 10;

// The y of a point in category row (0 at the top) of a chart of rows categories, at
// spread (0 to 1) across the row's height, so that equal values stand apart.
double row_y(size_t row, size_t rows, double spread);

class svg_chart {
  public:
    // rows: a chart of categories along y (0 .. rows.size()), named from the top; empty:
    // a y axis of numbers over y.
    svg_chart(std::string id, span x, std::string x_title, span y, std::string y_title,
              std::vector<std::string> rows = {});

    // A point, clamped into the axes and marked as outside where it lies beyond them.
    void point(double x, double y, const char *colour, const std::string &title);
    void bar(double x0, double x1, double y0, double y1, const char *colour,
             const std::string &title);
    // A limit: a dashed line between two points (in the axes' values), clamped to them.
    void limit(double x0, double y0, double x1, double y1, const std::string &title);
    void polyline(const std::vector<std::pair<double, double>> &points, const char *colour,
                  const std::string &title);
    void band(const std::vector<std::pair<double, double>> &upper,
              const std::vector<std::pair<double, double>> &lower, const char *colour);
    // Modules outside the x axis that no point stands for (a histogram's bars beyond it):
    // counted, and marked by one point at that end of the axis.
    void outside_bars(bool above, size_t n, const std::string &title);

    size_t outside() const { return outside_; }
    size_t limits() const { return limits_; }
    std::string svg() const;

  private:
    double px(double x) const;
    double py(double y) const;

    std::string id_;
    span x_;
    std::string x_title_;
    span y_;
    std::string y_title_;
    std::vector<std::string> rows_;
    std::string body_;
    size_t outside_ = 0;
    size_t limits_ = 0;
};

// A chart in its figure: caption, the chart, a line counting the modules outside its
// axes (class "outliers", its count in data-count), a note beside it if any (class
// "note"), and its legend: legend's items and, where limits are drawn, the limits' line.
std::string chart_figure(const std::string &caption, const svg_chart &chart,
                         const std::string &legend, const std::string &note = "");
// An item of a legend: a square of the colour and the name.
std::string legend_swatch(const char *colour, const std::string &name);

} // namespace lot

#endif
