// What the lot page draws, from the field table, and the limits it draws them with;
// shared by the page's points, its charts and its HTML.
#ifndef ZORBEL_OTP_LOT_PAGE_FIELDS_H
#define ZORBEL_OTP_LOT_PAGE_FIELDS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lot/limits.h"
#include "reference_fields.h"

namespace lot {

constexpr size_t PAGE_FAILING_MAPPED_MAX = 100; // failing modules whose maps the page shows
constexpr int64_t PAGE_AF_BIN = 10;             // DAC codes a bar of the AF histogram spans

struct charted_fields {
    const hostemu::dump_field &r_gr;
    const hostemu::dump_field &golden_r_gr;
    const hostemu::dump_field &b_gb;
    const hostemu::dump_field &golden_b_gr;
    const hostemu::dump_field &stroke;
    std::vector<const hostemu::dump_field *> lsc;       // the lens-shading channels
    std::vector<const hostemu::dump_field *> gain_maps; // the PDAF gain maps
};
const charted_fields &charted();
// The place of the corner-to-centre figure among hostemu::mesh_statistics().
size_t corner_figure();
// "<block>.<field>", a rule's name.
std::string rule_name(const hostemu::dump_field &f);

// What the rule of that name allows, where the page's limits give it.
std::optional<range> limit_range(const limit_set *limits, const std::string &rule);
std::optional<double> limit_percent(const limit_set *limits, const std::string &rule);

} // namespace lot

#endif
