// The page of a lot: its summary; its modules in groups (by a field the summary counts,
// the lens id unless asked otherwise, or by the folder of each dump), a colour each,
// with each group's yield; the distributions over robust axes with the limits drawn,
// Ppk beside each chart that has them, and the modules outside the axes at their edge,
// counted: module white balance against golden and as ratios, the AF stroke, each
// lens-shading channel's corner to centre and its falloff, the PDAF gain maps'
// extremes; the rules the failing modules broke, each with its modules and its worst
// value; and the failing modules in a table that sorts, linking to the maps of modules
// chosen across those rules. It keeps samples, aggregates and the maps of a bounded
// number of failing modules, never a run.
#ifndef ZORBEL_OTP_LOT_PAGE_H
#define ZORBEL_OTP_LOT_PAGE_H

#include <array>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lot/entry.h"
#include "lot/limits.h"
#include "reference_fields.h"
#include "spc/statistics.h"
#include "reference_layout.h"

namespace lot {

// Up to this many dumps inspect's page shows each dump whole; a larger lot gets this page.
constexpr size_t PAGE_DUMPS_MAX = 20;

// How the page groups its modules: by the value of a field the summary counts, or by
// the folder a dump lies in.
struct page_grouping {
    const hostemu::dump_field *field = nullptr; // nullptr: by folder
};
constexpr const char GROUP_BY_FOLDER[] = "folder";
// The grouping an option names: "folder", or the name of a field the summary counts
// (SHOWN_COUNTED); cli::input_error for any other.
page_grouping grouping_named(const std::string &name);

// The style of the lot page's charts, tables and summary, which the history's page
// shares.
const char *lot_page_style();

// The failing modules whose maps a process has put in points, counted by the group their
// maps are chosen in: the first rule a module broke, else what it published.
using map_counts = std::map<std::string, size_t, std::less<>>;

class lot_page {
  public:
    // limits: the rules the page draws; null for none.
    lot_page(size_t total, const limit_set *limits);
    // The page's share of one dump, made where the dump is judged. Past the number of
    // modules a group's maps are kept for, a point carries no maps, as its module could
    // not be among them.
    static std::string point(const entry &e, const page_grouping &grouping,
                             map_counts &mapped_here);
    // The points in the order of the inputs.
    void add(std::string_view point);
    // summary: the lot's summary as text, shown at the top.
    std::string html(const std::string &summary) const;

  private:
    struct sample {
        double x;
        double y;
        size_t group;
    };
    // One mesh's middle row over its centre cell: the sum over the lot and the extremes.
    struct falloff {
        std::array<double, hostemu::MESH_COLS> sum{};
        std::array<double, hostemu::MESH_COLS> min{};
        std::array<double, hostemu::MESH_COLS> max{};
        size_t count = 0;
    };
    struct broken {
        std::string rule;
        std::string value;
        std::string allowed;
    };
    struct failing {
        std::string path;
        std::string published;
        std::string blocks; // not valid, by title
        std::vector<broken> rules;
        std::string map_group; // the group its maps are chosen in
        std::string maps;      // as JSON text; empty: none kept
    };
    // The modules that broke a rule (or published other than "ok"), and the value that
    // lies furthest beyond what the rule allows, or for a rule of no such distance (ids,
    // dates) the value most of them had.
    struct rule_group {
        size_t modules = 0;
        std::string allowed;
        std::optional<double> worst_excess;
        std::string worst_value;
        std::string worst_path;
        std::map<std::string, size_t> values; // of a rule of no distance
    };
    // A quantity a chart draws against limits, over every module.
    struct limited {
        std::string name;
        std::string label;
        std::optional<double> lower;
        std::optional<double> upper;
        spc::running_figures figures;
    };

    size_t group_of(const std::string &name);
    void add_samples(const nlohmann::json &p, size_t group);
    void add_failing(const nlohmann::json &p);
    void add_rules(const nlohmann::json &p);
    void keep_maps(failing &f, std::string maps);
    void add_limited(const std::string &name, double x);
    std::string ppk_note(std::initializer_list<const char *> names) const;
    std::vector<bool> chosen_maps() const;
    std::string group_legend() const;
    std::string yield_table() const;
    std::string rules_table() const;
    std::string wb_golden_chart() const;
    std::string wb_ratio_chart() const;
    std::string stroke_chart() const;
    std::string corner_chart() const;
    std::string falloff_chart() const;
    std::string gain_chart() const;
    std::string failing_table(const std::vector<bool> &chosen) const;
    std::string maps_sections(const std::vector<bool> &chosen) const;

    const limit_set *limits_;
    size_t stride_;
    size_t seen_ = 0;
    std::vector<std::string> groups_; // in the order first seen
    std::vector<size_t> group_counts_;
    std::vector<size_t> group_judged_; // of the group's dumps, those judged
    std::vector<size_t> group_passed_; // and of those, the ones that passed
    std::map<std::string, size_t> group_index_;
    std::vector<sample> wb_golden_;
    std::vector<sample> wb_ratio_;
    std::vector<sample> gain_;
    std::array<std::vector<std::pair<double, size_t>>, hostemu::LSC_CHANNEL_COUNT> corners_;
    std::map<int64_t, std::map<size_t, size_t>> strokes_; // bin to modules by group
    std::array<falloff, hostemu::LSC_CHANNEL_COUNT> falloff_;
    std::vector<failing> failing_;
    size_t failing_count_ = 0;
    std::map<std::string, size_t> maps_kept_; // failing modules with maps kept, by group
    size_t maps_total_ = 0;
    std::map<std::string, rule_group> rules_;
    std::vector<std::string> rule_order_; // the rules in the order first broken
    std::vector<limited> limited_;        // in the order first drawn
};

} // namespace lot

#endif
