// The numeric rules of a limits file as the bounds of the quantities they hold.
#include "history/quantity_limits.h"

namespace history {
namespace {

// Translates armed rules into bounds on named quantities. quantity_limits_of goes through the
// rules in order, builds the column name each one concerns, and add looks that name up in the
// history and appends the bounds. One rule can give no entry, one or several.
std::string column_of(const hostemu::dump_field &f)
{
    return std::string(f.block) + "." + f.name;
}

std::string figure_column(const hostemu::dump_field &mesh, size_t figure)
{
    return column_of(mesh) + "." + hostemu::mesh_statistics()[figure].name;
}

void add(const history_db &db, std::vector<quantity_limits> &out, const std::string &name,
         std::optional<double> lower, std::optional<double> upper)
{
    // A name the history does not know is passed over silently, so the result may be shorter than
    // the list of rules.
    if (const std::optional<quantity> q = quantity_named(db, name)) {
        out.push_back({*q, lower, upper});
    }
}

} // namespace

std::vector<quantity_limits> quantity_limits_of(const history_db &db, const lot::limit_set &limits)
{
    std::vector<quantity_limits> out;
    for (const lot::armed_rule &r : limits.rules) {
        switch (r.test) {
        case lot::rule_test::range:
            add(db, out, column_of(*r.field), r.limits.min, r.limits.max);
            break;
        case lot::rule_test::figure_range:
            add(db, out, figure_column(*r.field, r.figure), r.limits.min, r.limits.max);
            break;
        case lot::rule_test::figure_at_most:
            add(db, out, figure_column(*r.field, r.figure), std::nullopt, r.number);
            break;
        case lot::rule_test::golden_percent:
            // The percentage is a distance either way: 5 gives the bounds -5 and 5.
            add(db, out, r.name, -r.number, r.number);
            break;
        case lot::rule_test::gain_range:
            // Both maps must be set for this test. Bounding the smallest and the largest cell
            // bounds all cells between, so one rule gives up to four entries.
            for (const hostemu::dump_field *map : {r.field, r.other}) {
                add(db, out, figure_column(*map, hostemu::FIGURE_MIN), r.limits.min, r.limits.max);
                add(db, out, figure_column(*map, hostemu::FIGURE_MAX), r.limits.min, r.limits.max);
            }
            break;
        default:
            break;
        }
    }
    return out;
}

} // namespace history
