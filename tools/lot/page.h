// The page of a lot: its summary, the distributions (module white balance against
// golden, the AF stroke, the lens-shading falloff per mesh) and the failing modules with
// what failed, each linking to its own maps. It keeps aggregates and the maps of a
// bounded number of failing modules, never a run.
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
#include "reference_layout.h"

namespace lot {

// Up to this many dumps inspect's page shows each dump whole; a larger lot gets this page.
constexpr size_t PAGE_DUMPS_MAX = 20;

class lot_page {
  public:
    explicit lot_page(size_t total);
    // The page's share of one dump, made where the dump is judged. mapped_here counts the
    // failing modules whose maps that process has put in points: past the number the
    // page maps, a point carries none, as it could not be among the first.
    static std::string point(const entry &e, size_t &mapped_here);
    // The points in the order of the inputs.
    void add(std::string_view point);
    // summary: the lot's summary as text, shown at the top.
    std::string html(const std::string &summary) const;

  private:
    struct wb_point {
        double r; // module R/Gr over golden R/Gr
        double b; // module B/Gb over golden B/Gr
    };
    // One mesh's middle row over its centre cell: the sum over the lot and the extremes.
    struct falloff {
        std::array<double, hostemu::MESH_COLS> sum{};
        std::array<double, hostemu::MESH_COLS> min{};
        std::array<double, hostemu::MESH_COLS> max{};
        size_t count = 0;
    };
    struct failing {
        std::string path;
        std::string why;
        std::string verdicts; // "module info valid, white balance corrupt, ..."
        int maps = -1;        // index into maps_, -1: none kept
    };

    void add_distributions(const nlohmann::json &p);
    void add_failing(const nlohmann::json &p);
    std::string wb_chart() const;
    std::string af_chart() const;
    std::string falloff_chart() const;
    std::string failing_list() const;

    size_t stride_;
    size_t seen_ = 0;
    std::vector<wb_point> wb_;
    std::map<int64_t, size_t> strokes_; // bin (stroke / AF_BIN) to count
    std::vector<falloff> falloff_;      // per lens-shading mesh
    std::vector<failing> failing_;
    size_t failing_count_ = 0;
    std::vector<std::string> maps_; // of the failing modules mapped, as JSON text
};

} // namespace lot

#endif
