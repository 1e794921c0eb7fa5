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
// Shown as a group of its own when modules are grouped by a field, for inputs with no readable
// dump as well as for those whose block is invalid.
constexpr const char NOT_DECODED[] = "not decoded";
constexpr const char CORNER_FIGURE[] = "corner_to_centre";
// The quantities of each lens-shading channel's corner to centre, in the table's order.
constexpr std::array<const char *, 4> CORNER_QUANTITIES = {"corner.0", "corner.1", "corner.2",
                                                           "corner.3"};

// The names passed in are constants of this program, so a missing one is a fault of the tool
// (std::logic_error) rather than of the input.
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

// Validity belongs to the whole block, so asking about one field answers for every other field of
// the same block. The callers rely on this and test a single field before reading several.
bool decoded(const run::judged_dump &d, const dump_field &f)
{
    return d.block(hostemu::block_of(f)).valid();
}

// Rounds down for negative strokes too, where plain division would round towards zero and make the
// bin around zero twice as wide. With a bin width of 8, strokes 0 to 7 give 0, -1 and -8 give -1,
// and -9 gives -((9 + 7) / 8) = -2.
int64_t bin_of(int64_t stroke)
{
    return stroke >= 0 ? stroke / PAGE_AF_BIN : -((-stroke + PAGE_AF_BIN - 1) / PAGE_AF_BIN);
}

std::string group_name(const entry &e, const page_grouping &g)
{
    if (g.field == nullptr) {
        const std::string folder =
            std::filesystem::path(std::string(e.path)).parent_path().string();
        // An input given without a folder has an empty parent path and is grouped under ".".
        return folder.empty() ? "." : files::shown_name(folder);
    }
    if (e.judged == nullptr || !decoded(*e.judged, *g.field)) {
        return NOT_DECODED;
    }
    return fields::decoded_text(*g.field, e.judged->sources());
}

// Writes a key only when its block was decoded, so an absent key means "no value" and add_samples
// tests for each key before reading it. Nothing is written as zero or null in place of a missing
// value.
void add_decoded_values(json &p, const run::judged_dump &d)
{
    const charted_fields &c = charted();
    if (decoded(d, c.r_gr)) {
        const double r = number_of(d, c.r_gr);
        const double b = number_of(d, c.b_gb);
        // Measured over golden, so 1 means equal to the golden value. The limits set up in the
        // constructor are ranges around 1 for the same reason.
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
                // Cells lie row by row, so this walks the mesh's middle row from left to right,
                // each cell as a fraction of the centre cell.
                row.push_back(cells[(hostemu::MESH_ROWS / 2) * hostemu::MESH_COLS + col] /
                              cells[hostemu::MESH_CENTRE_CELL]);
            }
            falloffs.push_back(std::move(row));
        }
        p["corners"] = std::move(corners);
        p["falloff"] = std::move(falloffs);
    }
    if (!c.gain_maps.empty() && decoded(d, *c.gain_maps[0])) {
        // Starting from the infinities lets the first map replace both ends. The result is one
        // smallest and one largest cell over all the gain maps together.
        double lo = HUGE_VAL;
        double hi = -HUGE_VAL;
        for (const dump_field *map : c.gain_maps) {
            lo = std::min(lo, d.figures_of(*map)[hostemu::FIGURE_MIN]);
            hi = std::max(hi, d.figures_of(*map)[hostemu::FIGURE_MAX]);
        }
        p["gain"] = {lo, hi};
    }
}

// How far the value that broke a rule lies beyond what the rule allows: past a range's
// end, or above an "at most"; the further of two values; none for a rule of no such
// distance (ids, dates, sizes, a block required).
std::optional<double> excess_of(const broken_rule &b)
{
    // Left empty for kinds of value that have no distance, which return from the switch instead.
    std::vector<double> values;
    const rule_value &v = b.value;
    switch (v.type) {
    case rule_value_kind::integer:
        values = {static_cast<double>(v.integers[0])};
        break;
    case rule_value_kind::number:
        values = {v.numbers[0]};
        break;
    case rule_value_kind::numbers:
        values = {v.numbers[0], v.numbers[1]};
        break;
    default:
        return std::nullopt;
    }
    if (b.limit == nullptr || !b.limit->is_object()) {
        return std::nullopt;
    }
    const json &l = *b.limit;
    std::optional<double> out;
    for (const double x : values) {
        std::optional<double> e;
        if (l.contains("at_most")) {
            // With "at_most" 5, a value of 7 gives 2.
            e = x - l["at_most"].get<double>();
        } else if (l.contains("min") || l.contains("max")) {
            // A missing end counts as minus infinity and so cannot win the maximum. With min 10
            // and max 20, a value of 23 gives below = -13 and above = 3, so the excess is 3; a
            // value of 8 gives 2 and -12, so 2.
            const double below = l.contains("min") ? l["min"].get<double>() - x : -HUGE_VAL;
            const double above = l.contains("max") ? x - l["max"].get<double>() : -HUGE_VAL;
            e = std::max(below, above);
        }
        if (!e) {
            return std::nullopt;
        }
        // Of two values, one may lie within the limit and give a negative distance; the larger
        // distance is the one that tells how badly the rule was broken.
        out = out ? std::max(*out, *e) : *e;
    }
    return out;
}

// The "published" key written here is also what marks a point as failing: add() looks for its
// presence, so it must not be written for a module that passed.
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
            const std::optional<double> excess = excess_of(b);
            // Four places read by index in add_rules, add_failing and map_group_of: rule, value,
            // what is allowed, and the excess or null. Changing their order means changing those
            // readers too.
            rules.push_back(
                {b.rule, b.value_text, b.allowed, excess ? json(*excess) : json(nullptr)});
        }
    }
    p["broken"] = std::move(rules);
}

// The group a failing module's maps are chosen in.
std::string map_group_of(const json &p)
{
    // Only the first broken rule counts, so a module that broke several takes up room in one
    // group. Both point() and add_failing call this on the same data and must arrive at the same
    // name.
    const json &broken = p["broken"];
    return !broken.empty() ? broken[0][0].get<std::string>()
                           : "published " + p["published"].get<std::string>();
}

constexpr size_t MAPS_KEPT_MAX = 3 * PAGE_FAILING_MAPPED_MAX; // held while the lot goes by
constexpr size_t RULE_VALUES_MAX = 1000; // distinct values counted of a rule of no distance

// The bytes are binary and may include zeros, so the string's length has to travel with it. add()
// is the reader of this format.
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
    // Looked up by name once and then kept. The index serves both mesh_statistics() and the
    // figures of a dump's mesh.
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
    // The stem of the rule names: the constructor appends "_golden" for the percent rules and "."
    // with the figure's name for the corner rules.
    return std::string(f.block) + "." + f.name;
}

std::optional<range> limit_range(const limit_set *limits, const std::string &rule)
{
    // No limits at all and a rule that is not armed give the same answer, none, so callers need
    // not tell them apart.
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
    // A grouping without a field means by folder, which is how group_name reads it.
    if (name == GROUP_BY_FOLDER) {
        return {};
    }
    // Collected while searching, so that by the time no field has matched the error can list every
    // accepted name.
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

// The stride is the total over SAMPLES_MAX rounded up: 50000 modules give 69999 / 20000 = 3, so
// about 16667 are drawn. An empty lot would give 0, which the maximum raises to 1 because
// add_samples divides by it.
lot_page::lot_page(size_t total, const limit_set *limits)
    : limits_(limits), stride_(std::max<size_t>(1, (total + SAMPLES_MAX - 1) / SAMPLES_MAX))
{
    const charted_fields &c = charted();
    // Only quantities that have a limit get an entry; add_limited silently passes over the values
    // of the others.
    const auto limited_by = [&](const char *name, const std::string &label,
                                const std::optional<range> &r) {
        if (r) {
            limited_.push_back({name, label, r->min, r->max, spc::running_figures()});
        }
    };
    // Turns a percentage into a range of the ratio to golden: 5 percent becomes 0.95 to 1.05.
    const auto golden = [&](const dump_field &f) -> std::optional<range> {
        const std::optional<double> p = limit_percent(limits_, rule_name(f) + "_golden");
        return p ? std::optional<range>(range{1 - *p / 100, 1 + *p / 100}) : std::nullopt;
    };
    limited_by("wbg.r", std::string(c.r_gr.label) + " over golden", golden(c.r_gr));
    limited_by("wbg.b", std::string(c.b_gb.label) + " over golden", golden(c.b_gb));
    limited_by("wb.r", c.r_gr.label, limit_range(limits_, rule_name(c.r_gr)));
    limited_by("wb.b", c.b_gb.label, limit_range(limits_, rule_name(c.b_gb)));
    limited_by("stroke", c.stroke.label, limit_range(limits_, rule_name(c.stroke)));
    const std::string corner = hostemu::mesh_statistics()[corner_figure()].name;
    for (size_t m = 0; m < c.lsc.size() && m < CORNER_QUANTITIES.size(); ++m) {
        limited_by(CORNER_QUANTITIES[m], c.lsc[m]->label,
                   limit_range(limits_, rule_name(*c.lsc[m]) + "." + corner));
    }
    // One rule covers both ends, so the smallest and the largest cell are each followed against
    // the same range.
    const std::optional<range> gain =
        limit_range(limits_, std::string(hostemu::pdaf_block().key) + ".gain");
    limited_by("gain.lo", "smallest cell", gain);
    limited_by("gain.hi", "largest cell", gain);
}

// Touches none of the page's running totals; it only packs what add() will later take in. An input
// that could not be read carries just its path, group and error, and returns before the judged
// dump is dereferenced.
std::string lot_page::point(const entry &e, const page_grouping &grouping, map_counts &mapped_here)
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
        const std::string group = map_group_of(p);
        size_t &mapped = mapped_here[group];
        // The count is the caller's, by group. keep_maps holds no more than this many for a group,
        // so rendering further maps here would be mostly wasted work and bytes.
        if (mapped < PAGE_FAILING_MAPPED_MAX) {
            ++mapped;
            // Stored as JSON text inside the packed point, so the receiving side can keep it as a
            // plain string without building its cells again.
            p["maps"] = report::maps_of(d).dump();
        }
    }
    return packed(p);
}

size_t lot_page::group_of(const std::string &name)
{
    // The index is the position in four parallel vectors, which must grow together. Each call also
    // counts one input, so it is to be called once per input, unreadable ones included.
    const auto [at, added] = group_index_.emplace(name, groups_.size());
    if (added) {
        groups_.push_back(name);
        group_counts_.push_back(0);
        group_judged_.push_back(0);
        group_passed_.push_back(0);
    }
    ++group_counts_[at->second];
    return at->second;
}

void lot_page::add_limited(const std::string &name, double x)
{
    for (limited &l : limited_) {
        if (l.name == name) {
            l.figures.add(x);
            return;
        }
    }
}

// Limited figures, stroke bins and falloff take in every judged module; only the points of the
// scatter charts are thinned by the stride.
void lot_page::add_samples(const json &p, size_t group)
{
    const auto both = [&](const char *key, const char *first, const char *second) {
        if (p.contains(key)) {
            add_limited(first, p[key][0].get<double>());
            add_limited(second, p[key][1].get<double>());
        }
    };
    both("wbg", "wbg.r", "wbg.b");
    both("wb", "wb.r", "wb.b");
    both("gain", "gain.lo", "gain.hi");
    if (p.contains("stroke")) {
        add_limited("stroke", static_cast<double>(p["stroke"].get<int64_t>()));
    }
    if (p.contains("corners")) {
        for (size_t m = 0; m < CORNER_QUANTITIES.size() && m < p["corners"].size(); ++m) {
            add_limited(CORNER_QUANTITIES[m], p["corners"][m].get<double>());
        }
    }
    if (p.contains("stroke")) {
        ++strokes_[bin_of(p["stroke"].get<int64_t>())][group];
    }
    if (p.contains("falloff")) {
        for (size_t m = 0; m < falloff_.size() && m < p["falloff"].size(); ++m) {
            falloff &f = falloff_[m];
            for (size_t col = 0; col < hostemu::MESH_COLS; ++col) {
                const double x = p["falloff"][m][col].get<double>();
                f.sum[col] += x;
                // The first module sets both ends. The count goes up only after all columns are
                // done, so each column of that module still sees 0.
                f.min[col] = f.count == 0 ? x : std::min(f.min[col], x);
                f.max[col] = f.count == 0 ? x : std::max(f.max[col], x);
            }
            ++f.count;
        }
    }
    // Must stay below the aggregates, or they would cover only the drawn modules. The first module
    // is always drawn; with a stride of 3 these are modules 0, 3, 6 and so on.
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
    // Counted before the list's limit is tested, so the total stays right when later modules are
    // no longer listed.
    ++failing_count_;
    if (failing_.size() >= FAILING_LISTED_MAX) {
        return;
    }
    failing f;
    f.path = p["path"].get<std::string>();
    if (p.contains("input_error")) {
        f.published = "input error";
        // An unreadable input broke no rule; its error takes the value's place under an empty rule
        // name.
        f.rules.push_back({"", p["input_error"].get<std::string>(), ""});
    } else {
        f.published = p["published"].get<std::string>();
        f.blocks = p["blocks"].get<std::string>();
        for (const json &b : p["broken"]) {
            f.rules.push_back(
                {b[0].get<std::string>(), b[1].get<std::string>(), b[2].get<std::string>()});
        }
        f.map_group = map_group_of(p);
    }
    // Listed before its maps are kept, because keep_maps searches failing_ for maps to give up and
    // may choose this very module.
    failing_.push_back(std::move(f));
    if (p.contains("maps")) {
        keep_maps(failing_.back(), p["maps"].get<std::string>());
    }
}

// Maps are kept for up to PAGE_FAILING_MAPPED_MAX modules of each group, and for
// MAPS_KEPT_MAX in all: past that the group with the most gives up its latest.
void lot_page::keep_maps(failing &f, std::string maps)
{
    size_t &kept = maps_kept_[f.map_group];
    if (kept >= PAGE_FAILING_MAPPED_MAX) {
        return;
    }
    f.maps = std::move(maps);
    ++kept;
    if (++maps_total_ <= MAPS_KEPT_MAX) {
        return;
    }
    // One map set too many was just added, so dropping one restores the total. Between groups of
    // equal size the first in the map's order is taken.
    const auto most =
        std::max_element(maps_kept_.begin(), maps_kept_.end(),
                         [](const auto &a, const auto &b) { return a.second < b.second; });
    // Searching from the back finds the group's latest. Swapping with an empty string releases the
    // memory, which clear() need not do, and both counts go down with it so that they still match
    // the maps held.
    for (auto it = failing_.rbegin(); it != failing_.rend(); ++it) {
        if (!it->maps.empty() && it->map_group == most->first) {
            std::string().swap(it->maps);
            --most->second;
            --maps_total_;
            return;
        }
    }
}

void lot_page::add_rules(const json &p)
{
    const std::string path = p["path"].get<std::string>();
    const auto count = [&](const std::string &rule, const std::string &value,
                           const std::string &allowed, const json &excess) {
        const auto [at, added] = rules_.try_emplace(rule);
        rule_group &g = at->second;
        // The order of first appearance is kept apart from the map, and the allowed text is taken
        // from the first module that broke the rule.
        if (added) {
            rule_order_.push_back(rule);
            g.allowed = allowed;
        }
        ++g.modules;
        // Where there is a distance, only the worst module is remembered, the earlier one on a
        // tie. Otherwise the distinct values are counted; once RULE_VALUES_MAX are known, new ones
        // are left out while known ones go on counting.
        if (excess.is_number()) {
            const double e = excess.get<double>();
            if (!g.worst_excess || e > *g.worst_excess) {
                g.worst_excess = e;
                g.worst_value = value;
                g.worst_path = path;
            }
        } else if (g.values.contains(value) || g.values.size() < RULE_VALUES_MAX) {
            ++g.values[value];
        }
    };
    const std::string published = p["published"].get<std::string>();
    // A module can be published as "ok" and still fail on the limits, so this adds a rule of its
    // own only for other outcomes.
    if (published != "ok") {
        count("published " + published, published, "ok", nullptr);
    }
    for (const json &b : p["broken"]) {
        count(b[0].get<std::string>(), b[1].get<std::string>(), b[2].get<std::string>(), b[3]);
    }
}

// Points are to be added in input order: the listed failures, the order of the rules, the drawn
// samples and the maps kept all depend on it.
void lot_page::add(std::string_view point)
{
    const json p = json::from_msgpack(point.begin(), point.end());
    const size_t group = group_of(p["group"].get<std::string>());
    // Unreadable inputs count in their group's total but neither as judged nor as passed.
    if (!p.contains("input_error")) {
        ++group_judged_[group];
        group_passed_[group] += p.contains("published") ? 0 : 1;
        add_samples(p, group);
    }
    if (p.contains("published")) {
        add_rules(p);
    }
    if (p.contains("input_error") || p.contains("published")) {
        add_failing(p);
    }
}

} // namespace lot
