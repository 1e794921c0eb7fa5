// The lot page: charts drawn as inline SVG, the failing modules' maps by the same
// heatmap script as the page of single dumps.
#include "lot/page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <utility>

#include "lot/verdict.h"
#include "report/heatmaps.h"
#include "report/html.h"

namespace lot {
namespace {

using nlohmann::json;
using report::escaped_html;

constexpr size_t WB_POINTS_MAX = 20000; // beyond this, every n-th module is drawn
constexpr size_t FAILING_LISTED_MAX = 1000;
constexpr size_t FAILING_MAPPED_MAX = 100;
constexpr int64_t AF_BIN = 10; // DAC codes a histogram bar spans

constexpr double CHART_W = 360;
constexpr double CHART_H = 240;
constexpr double PAD = 44;

// A colour per lens-shading mesh, in the table's order (R, Gr, Gb, B).
const char *const MESH_COLOURS[] = {"#d62728", "#2ca02c", "#17becf", "#1f77b4"};

std::string num(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", v);
    return text;
}

std::string coord(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

std::string svg_text(double x, double y, const std::string &text, const char *anchor = nullptr)
{
    return "<text x=\"" + coord(x) + "\" y=\"" + coord(y) + "\"" +
           (anchor != nullptr ? std::string(" text-anchor=\"") + anchor + "\"" : "") + ">" + text +
           "</text>";
}

std::string svg_line(double x1, double y1, double x2, double y2)
{
    return "<line class=\"axis\" x1=\"" + coord(x1) + "\" y1=\"" + coord(y1) + "\" x2=\"" +
           coord(x2) + "\" y2=\"" + coord(y2) + "\"/>";
}

// An axis pair with its extremes written at the ends.
std::string axes(const std::string &x_title, const std::string &y_title, double x0, double x1,
                 double y0, double y1)
{
    const double l = PAD;
    const double r = CHART_W - 8;
    const double t = 8;
    const double b = CHART_H - PAD;
    return svg_line(l, b, r, b) + svg_line(l, t, l, b) + svg_text(l, b + 14, num(x0)) +
           svg_text(r, b + 14, num(x1), "end") + svg_text((l + r) / 2, b + 28, x_title, "middle") +
           svg_text(l - 4, b, num(y0), "end") + svg_text(l - 4, t + 8, num(y1), "end") +
           svg_text(l + 4, t + 10, y_title);
}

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

std::string svg_open(const char *id)
{
    return std::string("<svg class=\"chart\" id=\"") + id + "\" width=\"" + coord(CHART_W) +
           "\" height=\"" + coord(CHART_H) + "\" viewBox=\"0 0 " + coord(CHART_W) + " " +
           coord(CHART_H) + "\">";
}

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

int64_t bin_of(int64_t stroke)
{
    return stroke >= 0 ? stroke / AF_BIN : -((-stroke + AF_BIN - 1) / AF_BIN);
}

std::string verdicts_text(const run::judged_dump &d)
{
    std::string out;
    for (const run::block_judgement &b : d.blocks) {
        out += std::string(out.empty() ? "" : ", ") + b.layout->title + " " +
               hostemu::verdict_name(b.verdict);
    }
    return out;
}

const hostemu::dump_field &field(const char *block, const char *name)
{
    const hostemu::dump_field *f = hostemu::find_field(block, name);
    if (f == nullptr) {
        throw std::logic_error(std::string("a chart of no field: ") + block + "." + name);
    }
    return *f;
}

// What the page draws: the module's white-balance ratios over the golden sample's, the
// AF stroke, the lens-shading meshes.
struct charted_fields {
    const hostemu::dump_field &r_gr;
    const hostemu::dump_field &golden_r_gr;
    const hostemu::dump_field &b_gb;
    const hostemu::dump_field &golden_b_gr;
    const hostemu::dump_field &stroke;
};

const charted_fields &charted()
{
    static const charted_fields fields{
        field("white_balance", "r_gr"), field("white_balance", "golden_r_gr"),
        field("white_balance", "b_gb"), field("white_balance", "golden_b_gr"),
        field("auto_focus", "stroke")};
    return fields;
}

double number_of(const run::judged_dump &d, const hostemu::dump_field &f)
{
    const hostemu::field_value v = hostemu::decoded_element(f, d.sources());
    return v.type == hostemu::field_type::f32 ? static_cast<double>(v.single)
                                              : static_cast<double>(v.integer);
}

bool decoded(const run::judged_dump &d, const hostemu::dump_field &f)
{
    return d.block(hostemu::block_of(f)).valid();
}

// R/Gr over golden R/Gr and B/Gb over golden B/Gr; nullopt when not decoded.
std::optional<std::pair<double, double>> white_balance_over_golden(const run::judged_dump &d)
{
    const charted_fields &f = charted();
    if (!decoded(d, f.r_gr)) {
        return std::nullopt;
    }
    return std::pair{number_of(d, f.r_gr) / number_of(d, f.golden_r_gr),
                     number_of(d, f.b_gb) / number_of(d, f.golden_b_gr)};
}

std::optional<int64_t> af_stroke(const run::judged_dump &d)
{
    const hostemu::dump_field &stroke = charted().stroke;
    return decoded(d, stroke)
               ? std::optional<int64_t>(hostemu::decoded_element(stroke, d.sources()).integer)
               : std::nullopt;
}

std::vector<const hostemu::dump_field *> lens_shading_meshes()
{
    std::vector<const hostemu::dump_field *> out;
    for (const hostemu::dump_field &f :
         hostemu::fields_of(hostemu::block_of(field("lens_shading", "r")))) {
        if (hostemu::is_mesh(f)) {
            out.push_back(&f);
        }
    }
    return out;
}

} // namespace

lot_page::lot_page(size_t total)
    : stride_(std::max<size_t>(1, (total + WB_POINTS_MAX - 1) / WB_POINTS_MAX)),
      falloff_(lens_shading_meshes().size())
{
}

std::string lot_page::point(const entry &e, size_t &mapped_here)
{
    json p = json::object();
    p["path"] = std::string(e.path);
    if (e.judged == nullptr) {
        p["input_error"] = std::string(e.input_error);
        const std::vector<uint8_t> bytes = json::to_msgpack(p);
        return {bytes.begin(), bytes.end()};
    }
    const run::judged_dump &d = *e.judged;
    if (const auto wb = white_balance_over_golden(d)) {
        p["wb"] = {wb->first, wb->second};
    }
    if (const auto stroke = af_stroke(d)) {
        p["stroke"] = *stroke;
    }
    json falloffs = json::array();
    for (const hostemu::dump_field *mesh : lens_shading_meshes()) {
        if (!d.block(hostemu::block_of(*mesh)).valid()) {
            falloffs.push_back(nullptr);
            continue;
        }
        const hostemu::mesh_cells cells = hostemu::decoded_mesh(*mesh, d.sources());
        const double centre = cells[hostemu::MESH_CENTRE_CELL];
        json row = json::array();
        for (size_t col = 0; col < hostemu::MESH_COLS; ++col) {
            row.push_back(cells[(hostemu::MESH_ROWS / 2) * hostemu::MESH_COLS + col] / centre);
        }
        falloffs.push_back(std::move(row));
    }
    p["falloff"] = std::move(falloffs);
    if (!d.passed()) {
        p["why"] = failure_reasons(d, false);
        p["verdicts"] = verdicts_text(d);
        if (mapped_here < FAILING_MAPPED_MAX) {
            ++mapped_here;
            p["maps"] = report::maps_of(d).dump();
        }
    }
    const std::vector<uint8_t> bytes = json::to_msgpack(p);
    return {bytes.begin(), bytes.end()};
}

void lot_page::add_distributions(const json &p)
{
    if (p.contains("wb") && (seen_++ % stride_) == 0) {
        wb_.push_back({p["wb"][0].get<double>(), p["wb"][1].get<double>()});
    }
    if (p.contains("stroke")) {
        ++strokes_[bin_of(p["stroke"].get<int64_t>())];
    }
    for (size_t m = 0; m < falloff_.size(); ++m) {
        const json &row = p["falloff"][m];
        if (row.is_null()) {
            continue;
        }
        falloff &f = falloff_[m];
        for (size_t col = 0; col < hostemu::MESH_COLS; ++col) {
            const double x = row[col].get<double>();
            f.sum[col] += x;
            f.min[col] = f.count == 0 ? x : std::min(f.min[col], x);
            f.max[col] = f.count == 0 ? x : std::max(f.max[col], x);
        }
        ++f.count;
    }
}

void lot_page::add_failing(const json &p)
{
    ++failing_count_;
    if (failing_.size() >= FAILING_LISTED_MAX) {
        return;
    }
    failing f;
    f.path = p["path"].get<std::string>();
    if (p.contains("input_error")) {
        f.why = "input error: " + p["input_error"].get<std::string>();
    } else {
        f.why = p["why"].get<std::string>();
        f.verdicts = p["verdicts"].get<std::string>();
        if (p.contains("maps") && maps_.size() < FAILING_MAPPED_MAX) {
            f.maps = static_cast<int>(maps_.size());
            maps_.push_back(p["maps"].get<std::string>());
        }
    }
    failing_.push_back(std::move(f));
}

void lot_page::add(std::string_view point)
{
    const json p = json::from_msgpack(point.begin(), point.end());
    if (!p.contains("input_error")) {
        add_distributions(p);
    }
    if (p.contains("input_error") || p.contains("why")) {
        add_failing(p);
    }
}

// White balance: each module's ratios over its golden sample's, 1 where they agree.
std::string lot_page::wb_chart() const
{
    const charted_fields &f = charted();
    std::string out = "<figure><figcaption>" +
                      report::capitalised(hostemu::block_of(f.r_gr).title) +
                      ", module over golden (" + std::to_string(wb_.size()) + " modules" +
                      (stride_ > 1 ? ", every " + std::to_string(stride_) + "th" : std::string()) +
                      ")</figcaption>" + svg_open("wb-scatter");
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
    const double rpad = (rhi - rlo) * 0.05 + 0.01;
    const double bpad = (bhi - blo) * 0.05 + 0.01;
    const scale sx{rlo - rpad, rhi + rpad, PAD, CHART_W - 8};
    const scale sy{blo - bpad, bhi + bpad, CHART_H - PAD, 8};
    out += axes(std::string(f.r_gr.label) + " over " + f.golden_r_gr.label,
                std::string(f.b_gb.label) + " over " + f.golden_b_gr.label, sx.lo, sx.hi, sy.lo,
                sy.hi);
    for (const wb_point &p : wb_) {
        out += "<circle class=\"wb-point\" cx=\"" + coord(sx.at(p.r)) + "\" cy=\"" +
               coord(sy.at(p.b)) + "\" r=\"3\"><title>" + num(p.r) + ", " + num(p.b) +
               "</title></circle>";
    }
    return out + "</svg></figure>\n";
}

// AF stroke: modules per bar of AF_BIN codes.
std::string lot_page::af_chart() const
{
    const hostemu::dump_field &stroke = charted().stroke;
    std::string out = "<figure><figcaption>" +
                      report::capitalised(hostemu::block_of(stroke).title) + " " + stroke.label +
                      ", " + stroke.meaning + " (bars of " + std::to_string(AF_BIN) + " " +
                      stroke.unit + ")</figcaption>" + svg_open("af-histogram");
    if (strokes_.empty()) {
        return out + "</svg></figure>\n";
    }
    const int64_t first = strokes_.begin()->first;
    const int64_t last = strokes_.rbegin()->first;
    size_t most = 0;
    for (const auto &[bin, n] : strokes_) {
        most = std::max(most, n);
    }
    const double width = (CHART_W - 8 - PAD) / static_cast<double>(last - first + 1);
    out += axes(stroke.label, "modules", static_cast<double>(first * AF_BIN),
                static_cast<double>((last + 1) * AF_BIN), 0, static_cast<double>(most));
    for (const auto &[bin, n] : strokes_) {
        const double h = (CHART_H - PAD - 8) * static_cast<double>(n) / static_cast<double>(most);
        out += "<rect class=\"af-bar\" x=\"" +
               coord(PAD + static_cast<double>(bin - first) * width) + "\" y=\"" +
               coord(CHART_H - PAD - h) + "\" width=\"" + coord(std::max(1.0, width - 1)) +
               "\" height=\"" + coord(h) + "\"><title>" + std::to_string(bin * AF_BIN) + ".." +
               std::to_string(bin * AF_BIN + AF_BIN - 1) + ": " + std::to_string(n) +
               "</title></rect>";
    }
    return out + "</svg></figure>\n";
}

// Lens shading: the middle row over the centre cell, mean line and min..max band.
std::string lot_page::falloff_chart() const
{
    std::string out = "<figure><figcaption>Lens-shading falloff, middle row over the centre "
                      "cell</figcaption>" +
                      svg_open("lsc-falloff");
    double hi = 1;
    for (const falloff &f : falloff_) {
        hi = f.count > 0 ? std::max(hi, *std::max_element(f.max.begin(), f.max.end())) : hi;
    }
    const scale cx{0, hostemu::MESH_COLS - 1, PAD, CHART_W - 8};
    const scale cy{0, hi, CHART_H - PAD, 8};
    out += axes("column", "gain / centre", 0, hostemu::MESH_COLS - 1, 0, hi);
    const std::vector<const hostemu::dump_field *> meshes = lens_shading_meshes();
    for (size_t m = 0; m < falloff_.size(); ++m) {
        const falloff &f = falloff_[m];
        if (f.count == 0) {
            continue;
        }
        std::string band;
        std::string line;
        for (size_t col = 0; col < hostemu::MESH_COLS; ++col) {
            const std::string x = coord(cx.at(static_cast<double>(col)));
            band += x + "," + coord(cy.at(f.max[col])) + " ";
            line += x + "," + coord(cy.at(f.sum[col] / static_cast<double>(f.count))) + " ";
        }
        for (size_t col = hostemu::MESH_COLS; col-- > 0;) {
            band += coord(cx.at(static_cast<double>(col))) + "," + coord(cy.at(f.min[col])) + " ";
        }
        const char *colour = MESH_COLOURS[m % std::size(MESH_COLOURS)];
        out += std::string("<polygon class=\"lsc-band\" fill=\"") + colour + "\" points=\"" + band +
               "\"/><polyline class=\"lsc-falloff\" stroke=\"" + colour + "\" data-mesh=\"" +
               meshes[m]->name + "\" points=\"" + line + "\"><title>" + meshes[m]->label +
               "</title></polyline>";
    }
    return out + "</svg></figure>\n";
}

std::string lot_page::failing_list() const
{
    std::string out = "<h2>Failing modules: " + std::to_string(failing_count_) +
                      "</h2>\n<ul class=\"failing\">\n";
    for (size_t i = 0; i < failing_.size(); ++i) {
        const failing &f = failing_[i];
        out += "<li>";
        out += f.maps >= 0 ? "<a href=\"#module-" + std::to_string(i) + "\">" +
                                 escaped_html(f.path) + "</a>"
                           : escaped_html(f.path);
        out += ": " + escaped_html(f.why) + "</li>\n";
    }
    if (failing_count_ > failing_.size()) {
        out += "<li>and " + std::to_string(failing_count_ - failing_.size()) + " more</li>\n";
    }
    out += "</ul>\n";
    if (!maps_.empty()) {
        out += report::page_controls();
    }
    for (size_t i = 0; i < failing_.size(); ++i) {
        const failing &f = failing_[i];
        if (f.maps >= 0) {
            out += "<section class=\"module\" id=\"module-" + std::to_string(i) + "\"><h2>" +
                   escaped_html(f.path) + "</h2><p>" + escaped_html(f.why) + "</p><p>" +
                   escaped_html(f.verdicts) + "</p>" +
                   report::heatmap_figures(static_cast<size_t>(f.maps)) + "</section>\n";
        }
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
    page += wb_chart();
    page += af_chart();
    page += falloff_chart();
    page += "</div>\n";
    page += failing_list();
    report::append_heatmap_script(page, maps_);
    return page + "</body></html>\n";
}

} // namespace lot
