// The page of a lot: its summary; its modules in groups (by a field the summary counts,
// the lens id unless asked otherwise, or by the folder of each dump), a colour each;
// the distributions over robust axes with the limits drawn and the modules outside the
// axes at their edge, counted: module white balance against golden and as ratios, the
// AF stroke, each lens-shading channel's corner to centre and its falloff, the PDAF
// gain maps' extremes; and the failing modules in a table that sorts, each linking to
// its maps. It keeps samples, aggregates and the maps of a bounded number of failing
// modules, never a run.
#ifndef ZORBEL_OTP_LOT_PAGE_H
#define ZORBEL_OTP_LOT_PAGE_H

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lot/entry.h"
#include "lot/limits.h"
#include "reference_fields.h"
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
constexpr const char GROUP_BY_DEFAULT[] = "lens_id";
// The grouping an option names: "folder", or the name of a field the summary counts
// (SHOWN_COUNTED); cli::input_error for any other.
page_grouping grouping_named(const std::string &name);

// The style of the lot page's charts, tables and summary, which the history's page
// shares.
const char *lot_page_style();

class lot_page {
  public:
    // limits: the rules the page draws; null for none.
    lot_page(size_t total, const limit_set *limits);
    // The page's share of one dump, made where the dump is judged. mapped_here counts the
    // failing modules whose maps that process has put in points: past the number the
    // page maps, a point carries none, as it could not be among the first.
    static std::string point(const entry &e, const page_grouping &grouping, size_t &mapped_here);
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
        int maps = -1; // index into maps_, -1: none kept
    };

    size_t group_of(const std::string &name);
    void add_samples(const nlohmann::json &p, size_t group);
    void add_failing(const nlohmann::json &p);
    std::string group_legend() const;
    std::string wb_golden_chart() const;
    std::string wb_ratio_chart() const;
    std::string stroke_chart() const;
    std::string corner_chart() const;
    std::string falloff_chart() const;
    std::string gain_chart() const;
    std::string failing_table() const;
    std::string maps_sections() const;

    const limit_set *limits_;
    size_t stride_;
    size_t seen_ = 0;
    std::vector<std::string> groups_; // in the order first seen
    std::vector<size_t> group_counts_;
    std::map<std::string, size_t> group_index_;
    std::vector<sample> wb_golden_;
    std::vector<sample> wb_ratio_;
    std::vector<sample> gain_;
    std::array<std::vector<std::pair<double, size_t>>, hostemu::LSC_CHANNEL_COUNT> corners_;
    std::map<int64_t, std::map<size_t, size_t>> strokes_; // bin to modules by group
    std::array<falloff, hostemu::LSC_CHANNEL_COUNT> falloff_;
    std::vector<failing> failing_;
    size_t failing_count_ = 0;
    std::vector<std::string> maps_; // of the failing modules mapped, as JSON text
};

} // namespace lot

#endif
