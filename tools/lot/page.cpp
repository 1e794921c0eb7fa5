// The lot page: each dump's share made where it is judged, taken in input order into
// samples and aggregates, and drawn as inline SVG; the failing modules' maps by the same
// heatmap script as the page of single dumps.
#include "lot/page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "cli/errors.h"
#include "fields/values.h"
#include "files/path_text.h"
#include "lot/charts.h"
#include "lot/page_fields.h"
#include "report/heatmaps.h"
#include "report/html.h"

namespace lot {
namespace {

using hostemu::dump_field;
using nlohmann::json;

constexpr size_t SAMPLES_MAX = 20000; // beyond this, every n-th module is drawn
constexpr size_t FAILING_LISTED_MAX = 1000;
constexpr const char NOT_DECODED[] = "not decoded";
constexpr const char CORNER_FIGURE[] = "corner_to_centre";

const dump_field &field_of(const hostemu::block_layout &block, std::string_view name)
{
    for (const dump_field &f : hostemu::fields_of(block)) {
        if (name == f.name) {
            return f;
        }
    }
    throw std::logic_error(std::string("a chart of no field: ") + block.key + "." +
                           std::string(name));
}

std::vector<const dump_field *> meshes_of(const hostemu::block_layout &block)
{
    std::vector<const dump_field *> out;
    for (const dump_field &f : hostemu::fields_of(block)) {
        if (hostemu::is_mesh(f)) {
            out.push_back(&f);
        }
    }
    return out;
}

double number_of(const run::judged_dump &d, const dump_field &f)
{
    const hostemu::field_value v = hostemu::decoded_element(f, d.sources());
    return v.type == hostemu::field_type::f32 ? static_cast<double>(v.single)
                                              : static_cast<double>(v.integer);
}

bool decoded(const run::judged_dump &d, const dump_field &f)
{
    return d.block(hostemu::block_of(f)).valid();
}

int64_t bin_of(int64_t stroke)
{
    return stroke >= 0 ? stroke / PAGE_AF_BIN : -((-stroke + PAGE_AF_BIN - 1) / PAGE_AF_BIN);
}

std::string group_name(const entry &e, const page_grouping &g)
{
    if (g.field == nullptr) {
        const std::string folder =
            std::filesystem::path(std::string(e.path)).parent_path().string();
        return folder.empty() ? "." : files::shown_name(folder);
    }
    if (e.judged == nullptr || !decoded(*e.judged, *g.field)) {
        return NOT_DECODED;
    }
    return fields::decoded_text(*g.field, e.judged->sources());
}

void add_decoded_values(json &p, const run::judged_dump &d)
{
    const charted_fields &c = charted();
    if (decoded(d, c.r_gr)) {
        const double r = number_of(d, c.r_gr);
        const double b = number_of(d, c.b_gb);
        p["wbg"] = {r / number_of(d, c.golden_r_gr), b / number_of(d, c.golden_b_gr)};
        p["wb"] = {r, b};
    }
    if (decoded(d, c.stroke)) {
        p["stroke"] = hostemu::decoded_element(c.stroke, d.sources()).integer;
    }
    if (!c.lsc.empty() && decoded(d, *c.lsc[0])) {
        json corners = json::array();
        json falloffs = json::array();
        for (const dump_field *mesh : c.lsc) {
            corners.push_back(d.figures_of(*mesh)[corner_figure()]);
            const hostemu::mesh_cells cells = hostemu::decoded_mesh(*mesh, d.sources());
            json row = json::array();
            for (size_t col = 0; col < hostemu::MESH_COLS; ++col) {
                row.push_back(cells[(hostemu::MESH_ROWS / 2) * hostemu::MESH_COLS + col] /
                              cells[hostemu::MESH_CENTRE_CELL]);
            }
            falloffs.push_back(std::move(row));
        }
        p["corners"] = std::move(corners);
        p["falloff"] = std::move(falloffs);
    }
    if (!c.gain_maps.empty() && decoded(d, *c.gain_maps[0])) {
        double lo = HUGE_VAL;
        double hi = -HUGE_VAL;
        for (const dump_field *map : c.gain_maps) {
            lo = std::min(lo, d.figures_of(*map)[hostemu::FIGURE_MIN]);
            hi = std::max(hi, d.figures_of(*map)[hostemu::FIGURE_MAX]);
        }
        p["gain"] = {lo, hi};
    }
}

void add_failure(json &p, const run::judged_dump &d, const limits_outcome *limits)
{
    p["published"] = d.published ? *d.published : std::string("nothing");
    std::string blocks;
    for (const run::block_judgement &b : d.blocks) {
        if (!b.valid()) {
            blocks += (blocks.empty() ? "" : ", ") + std::string(b.layout->title);
        }
    }
    p["blocks"] = blocks;
    json rules = json::array();
    if (limits != nullptr) {
        for (const broken_rule &b : limits->broken) {
            rules.push_back({b.rule, b.value_text, b.allowed});
        }
    }
    p["broken"] = std::move(rules);
}

std::string packed(const json &p)
{
    const std::vector<uint8_t> bytes = json::to_msgpack(p);
    return {bytes.begin(), bytes.end()};
}

} // namespace

const charted_fields &charted()
{
    static const charted_fields fields{field_of(hostemu::white_balance_block(), "r_gr"),
                                       field_of(hostemu::white_balance_block(), "golden_r_gr"),
                                       field_of(hostemu::white_balance_block(), "b_gb"),
                                       field_of(hostemu::white_balance_block(), "golden_b_gr"),
                                       field_of(hostemu::auto_focus_block(), "stroke"),
                                       meshes_of(hostemu::lens_shading_block()),
                                       meshes_of(hostemu::pdaf_block())};
    return fields;
}

size_t corner_figure()
{
    static const size_t at = [] {
        const std::span<const hostemu::mesh_statistic> all = hostemu::mesh_statistics();
        for (size_t i = 0; i < all.size(); ++i) {
            if (std::string_view(all[i].name) == CORNER_FIGURE) {
                return i;
            }
        }
        throw std::logic_error("no corner-to-centre figure");
    }();
    return at;
}

std::string rule_name(const dump_field &f)
{
    return std::string(f.block) + "." + f.name;
}

std::optional<range> limit_range(const limit_set *limits, const std::string &rule)
{
    const armed_rule *r = limits != nullptr ? limits->find(rule) : nullptr;
    return r != nullptr ? std::optional<range>(r->limits) : std::nullopt;
}

std::optional<double> limit_percent(const limit_set *limits, const std::string &rule)
{
    const armed_rule *r = limits != nullptr ? limits->find(rule) : nullptr;
    return r != nullptr ? std::optional<double>(r->number) : std::nullopt;
}

page_grouping grouping_named(const std::string &name)
{
    if (name == GROUP_BY_FOLDER) {
        return {};
    }
    std::string known = GROUP_BY_FOLDER;
    for (const dump_field &f : hostemu::dump_fields()) {
        if ((f.shown & hostemu::SHOWN_COUNTED) == 0) {
            continue;
        }
        if (name == f.name) {
            return {&f};
        }
        known += std::string(", ") + f.name;
    }
    throw cli::input_error("--group-by " + name + ": not one of " + known);
}

lot_page::lot_page(size_t total, const limit_set *limits)
    : limits_(limits), stride_(std::max<size_t>(1, (total + SAMPLES_MAX - 1) / SAMPLES_MAX))
{
}

std::string lot_page::point(const entry &e, const page_grouping &grouping, size_t &mapped_here)
{
    json p = json::object();
    p["path"] = files::shown_name(std::string(e.path)); // one field, whatever bytes it holds
    p["group"] = group_name(e, grouping);
    if (e.judged == nullptr) {
        p["input_error"] = std::string(e.input_error);
        return packed(p);
    }
    const run::judged_dump &d = *e.judged;
    add_decoded_values(p, d);
    if (!e.passed()) {
        add_failure(p, d, e.limits);
        if (mapped_here < PAGE_FAILING_MAPPED_MAX) {
            ++mapped_here;
            p["maps"] = report::maps_of(d).dump();
        }
    }
    return packed(p);
}

size_t lot_page::group_of(const std::string &name)
{
    const auto [at, added] = group_index_.emplace(name, groups_.size());
    if (added) {
        groups_.push_back(name);
        group_counts_.push_back(0);
    }
    ++group_counts_[at->second];
    return at->second;
}

void lot_page::add_samples(const json &p, size_t group)
{
    if (p.contains("stroke")) {
        ++strokes_[bin_of(p["stroke"].get<int64_t>())][group];
    }
    if (p.contains("falloff")) {
        for (size_t m = 0; m < falloff_.size() && m < p["falloff"].size(); ++m) {
            falloff &f = falloff_[m];
            for (size_t col = 0; col < hostemu::MESH_COLS; ++col) {
                const double x = p["falloff"][m][col].get<double>();
                f.sum[col] += x;
                f.min[col] = f.count == 0 ? x : std::min(f.min[col], x);
                f.max[col] = f.count == 0 ? x : std::max(f.max[col], x);
            }
            ++f.count;
        }
    }
    if ((seen_++ % stride_) != 0) {
        return;
    }
    const auto pair = [&](const char *key, std::vector<sample> &to) {
        if (p.contains(key)) {
            to.push_back({p[key][0].get<double>(), p[key][1].get<double>(), group});
        }
    };
    pair("wbg", wb_golden_);
    pair("wb", wb_ratio_);
    pair("gain", gain_);
    if (p.contains("corners")) {
        for (size_t m = 0; m < corners_.size() && m < p["corners"].size(); ++m) {
            corners_[m].emplace_back(p["corners"][m].get<double>(), group);
        }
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
        f.published = "input error";
        f.rules.push_back({"", p["input_error"].get<std::string>(), ""});
    } else {
        f.published = p["published"].get<std::string>();
        f.blocks = p["blocks"].get<std::string>();
        for (const json &b : p["broken"]) {
            f.rules.push_back(
                {b[0].get<std::string>(), b[1].get<std::string>(), b[2].get<std::string>()});
        }
        if (p.contains("maps") && maps_.size() < PAGE_FAILING_MAPPED_MAX) {
            f.maps = static_cast<int>(maps_.size());
            maps_.push_back(p["maps"].get<std::string>());
        }
    }
    failing_.push_back(std::move(f));
}

void lot_page::add(std::string_view point)
{
    const json p = json::from_msgpack(point.begin(), point.end());
    const size_t group = group_of(p["group"].get<std::string>());
    if (!p.contains("input_error")) {
        add_samples(p, group);
    }
    if (p.contains("input_error") || p.contains("published")) {
        add_failing(p);
    }
}

} // namespace lot
