// Means, standard deviations, capability indices, control charts and the Western
// Electric rules.
#include "spc/statistics.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <stdexcept>

namespace spc {
namespace {

// d2 and d3 of subgroups of 2 to 25, in that order.
constexpr range_constants RANGE_CONSTANTS[] = {
    {1.128, 0.853}, {1.693, 0.888}, {2.059, 0.880}, {2.326, 0.864}, {2.534, 0.848}, {2.704, 0.833},
    {2.847, 0.820}, {2.970, 0.808}, {3.078, 0.797}, {3.173, 0.787}, {3.258, 0.778}, {3.336, 0.770},
    {3.407, 0.763}, {3.472, 0.756}, {3.532, 0.750}, {3.588, 0.744}, {3.640, 0.739}, {3.689, 0.734},
    {3.735, 0.729}, {3.778, 0.724}, {3.819, 0.720}, {3.858, 0.716}, {3.895, 0.712}, {3.931, 0.708},
};
// Subgroups of n sit at index n - FIRST_TABLED. The 24 rows starting at 2 end at 2 + 24 - 1 = 25,
// and the build stops if the table and SUBGROUP_MAX disagree.
constexpr size_t FIRST_TABLED = 2;
static_assert(FIRST_TABLED + std::size(RANGE_CONSTANTS) - 1 == SUBGROUP_MAX);

constexpr size_t MOVING_RANGE_SPAN = 2; // the moving range of individuals: two values
constexpr double LIMIT_SIGMAS = 3;
constexpr double RULE_2_SIGMAS = 2;
constexpr double RULE_3_SIGMAS = 1;
constexpr size_t RULE_2_WINDOW = 3;
constexpr size_t RULE_2_BEYOND = 2;
constexpr size_t RULE_3_WINDOW = 5;
constexpr size_t RULE_3_BEYOND = 4;
constexpr size_t RULE_4_RUN = 8;

// How many of the points window..i (at most window of them, i included) lie beyond
// sigmas on the side side (+1 above, -1 below).
size_t beyond_in_window(std::span<const double> points, size_t i, size_t window, double centre,
                        double distance, int side)
{
    // Near the start the window is cut short: with a window of 3, point 1 looks at points 0 and 1,
    // point 4 at points 2 to 4. Comparing before subtracting keeps the unsigned index from
    // wrapping.
    const size_t first = i + 1 >= window ? i + 1 - window : 0;
    size_t n = 0;
    for (size_t k = first; k <= i; ++k) {
        const double d = points[k] - centre;
        n += (side > 0 ? d > distance : d < -distance) ? 1 : 0;
    }
    return n;
}

// +1 above the distance from the centre, -1 below it, 0 within.
int side_beyond(double x, double centre, double distance)
{
    // Both comparisons are strict, so a point exactly at the distance is within. With a distance
    // of 0 the result is simply the side of the centre, 0 when on it.
    const double d = x - centre;
    return d > distance ? 1 : d < -distance ? -1 : 0;
}

// The moving ranges of individuals, or the ranges of the whole subgroups.
std::vector<double> ranges_of(std::span<const double> values, size_t subgroup)
{
    std::vector<double> out;
    if (subgroup == SUBGROUP_MIN) {
        for (size_t i = 1; i < values.size(); ++i) {
            out.push_back(std::abs(values[i] - values[i - 1]));
        }
        return out;
    }
    // Values left over after the last whole subgroup are dropped: 11 values in subgroups of 5 give
    // ranges from 0 and 5 only.
    for (size_t first = 0; first + subgroup <= values.size(); first += subgroup) {
        const auto group = values.subspan(first, subgroup);
        const auto [lo, hi] = std::minmax_element(group.begin(), group.end());
        out.push_back(*hi - *lo);
    }
    return out;
}

// An empty span would give 0/0. chart_of calls this only once a range exists, and so at least one
// point.
double mean_of(std::span<const double> values)
{
    double sum = 0;
    for (const double v : values) {
        sum += v;
    }
    return sum / static_cast<double>(values.size());
}

} // namespace

range_constants constants_for(size_t n)
{
    if (n < FIRST_TABLED || n > SUBGROUP_MAX) {
        throw std::logic_error("no range constants for subgroups of " + std::to_string(n));
    }
    return RANGE_CONSTANTS[n - FIRST_TABLED];
}

running_figures::running_figures(size_t subgroup) : subgroup_(subgroup)
{
    if (subgroup < SUBGROUP_MIN || subgroup > SUBGROUP_MAX) {
        throw std::logic_error("a subgroup of " + std::to_string(subgroup));
    }
}

// Welford's running update, so no values need keeping. For 2, 4, 6 the mean goes 2, 3, 4 and
// squares_ goes 0, 2, 8.
void running_figures::add(double x)
{
    ++count_;
    const double delta = x - mean_;
    mean_ += delta / static_cast<double>(count_);
    // One factor uses the mean before this value and the other the mean after it, so this must
    // follow the update of mean_.
    squares_ += delta * (x - mean_);
    if (subgroup_ == SUBGROUP_MIN) {
        if (count_ > 1) {
            range_sum_ += std::abs(x - previous_);
            ++ranges_;
        }
        previous_ = x;
        return;
    }
    // The first value of a subgroup overwrites both extremes, so the old ones need no reset.
    low_ = in_subgroup_ == 0 ? x : std::min(low_, x);
    high_ = in_subgroup_ == 0 ? x : std::max(high_, x);
    // A range counts only when its subgroup is whole; an unfinished one still weighs in the mean
    // and in sigma_overall.
    if (++in_subgroup_ == subgroup_) {
        range_sum_ += high_ - low_;
        ++ranges_;
        in_subgroup_ = 0;
    }
}

// The sample deviation, dividing by n - 1: 2, 4, 6 give sqrt(8 / 2) = 2. It needs two values.
std::optional<double> running_figures::sigma_overall() const
{
    if (count_ < 2) {
        return std::nullopt;
    }
    return std::sqrt(squares_ / static_cast<double>(count_ - 1));
}

// The mean range divided by d2. Taken as individuals, 2, 4, 6 have moving ranges 2 and 2, giving 2
// / 1.128, about 1.77.
std::optional<double> running_figures::sigma_within() const
{
    if (ranges_ == 0) {
        return std::nullopt;
    }
    const size_t span = subgroup_ == SUBGROUP_MIN ? MOVING_RANGE_SPAN : subgroup_;
    return range_sum_ / static_cast<double>(ranges_) / constants_for(span).d2;
}

capability capability_of(double mean, std::optional<double> sigma_within,
                         std::optional<double> sigma_overall, std::optional<double> lower,
                         std::optional<double> upper)
{
    // Cp (or Pp) and Cpk (or Ppk) of one sigma.
    const auto indices = [&](std::optional<double> sigma, std::optional<double> &p,
                             std::optional<double> &pk) {
        // Without a spread the indices stay unset rather than dividing by zero.
        if (!sigma || *sigma <= 0) {
            return;
        }
        if (lower && upper) {
            p = (*upper - *lower) / (2 * LIMIT_SIGMAS * *sigma);
        }
        if (upper) {
            pk = (*upper - mean) / (LIMIT_SIGMAS * *sigma);
        }
        // The nearer limit decides, and one limit alone is enough. With mean 10, sigma 1 and
        // limits 4 and 13, p is 9 / 6 = 1.5 and pk is min(1, 2) = 1.
        if (lower) {
            const double below = (mean - *lower) / (LIMIT_SIGMAS * *sigma);
            pk = pk ? std::min(*pk, below) : below;
        }
    };
    capability out;
    indices(sigma_within, out.cp, out.cpk);
    indices(sigma_overall, out.pp, out.ppk);
    return out;
}

// Gives one bit mask a point. A rule marks the point that completes its pattern, not the earlier
// points that led up to it.
std::vector<unsigned> western_electric(std::span<const double> points, double centre, double sigma)
{
    std::vector<unsigned> rules(points.size(), 0);
    size_t run = 0; // points in a row on the side of the last one
    int run_side = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const double x = points[i];
        if (side_beyond(x, centre, LIMIT_SIGMAS * sigma) != 0) {
            rules[i] |= we_rule_bit(1);
        }
        const int two = side_beyond(x, centre, RULE_2_SIGMAS * sigma);
        // The point itself must lie beyond, not just its window: at 2.5, 2.1 and 0 sigmas the
        // second point is marked, the third is not.
        if (two != 0 && beyond_in_window(points, i, RULE_2_WINDOW, centre, RULE_2_SIGMAS * sigma,
                                         two) >= RULE_2_BEYOND) {
            rules[i] |= we_rule_bit(2);
        }
        const int one = side_beyond(x, centre, RULE_3_SIGMAS * sigma);
        if (one != 0 && beyond_in_window(points, i, RULE_3_WINDOW, centre, RULE_3_SIGMAS * sigma,
                                         one) >= RULE_3_BEYOND) {
            rules[i] |= we_rule_bit(3);
        }
        const int side = side_beyond(x, centre, 0);
        // A change of side restarts the run at 1 and a point on the centre clears it: above,
        // above, below, on the centre counts 1, 2, 1, 0. From the eighth in a row on, every
        // further point of the run is marked.
        run = side != 0 && side == run_side ? run + 1 : (side != 0 ? 1 : 0);
        run_side = side;
        if (run >= RULE_4_RUN) {
            rules[i] |= we_rule_bit(4);
        }
    }
    return rules;
}

// For whole subgroups ranges and points share an index; for individuals there is one range fewer,
// and range i belongs to point i + 1.
std::optional<control_chart> chart_of(std::span<const double> values, size_t subgroup)
{
    running_figures figures(subgroup);
    for (const double v : values) {
        figures.add(v);
    }
    const std::optional<double> sigma = figures.sigma_within();
    // No range means fewer than two individuals, or no whole subgroup, and so no chart.
    if (!sigma) {
        return std::nullopt;
    }
    control_chart c;
    c.subgroup = subgroup;
    c.ranges = ranges_of(values, subgroup);
    if (subgroup == SUBGROUP_MIN) {
        c.points.assign(values.begin(), values.end());
    } else {
        for (size_t first = 0; first + subgroup <= values.size(); first += subgroup) {
            c.points.push_back(mean_of(values.subspan(first, subgroup)));
        }
    }
    // Only charted points count here, so values of an unfinished subgroup do not move the centre,
    // though figures has seen them.
    c.centre = mean_of(c.points);
    c.sigma = *sigma;
    // Means of n values spread less than single values by sqrt(n): subgroups of 4 halve sigma.
    c.point_sigma = c.sigma / std::sqrt(static_cast<double>(subgroup));
    c.lower = c.centre - LIMIT_SIGMAS * c.point_sigma;
    c.upper = c.centre + LIMIT_SIGMAS * c.point_sigma;
    const range_constants k =
        constants_for(subgroup == SUBGROUP_MIN ? MOVING_RANGE_SPAN : subgroup);
    c.range_centre = mean_of(c.ranges);
    // A range cannot be negative, so the limit stops at 0. For 5 values 2.326 - 3 * 0.864 is below
    // 0; for 7 values 2.704 - 3 * 0.833 leaves 0.205 sigmas.
    c.range_lower = std::max(0.0, (k.d2 - LIMIT_SIGMAS * k.d3) * c.sigma);
    c.range_upper = (k.d2 + LIMIT_SIGMAS * k.d3) * c.sigma;
    c.rules = western_electric(c.points, c.centre, c.point_sigma);
    for (const double r : c.ranges) {
        // One flag a range, in the order of c.ranges; a range exactly on a limit is not beyond it.
        c.range_beyond.push_back(r > c.range_upper || r < c.range_lower);
    }
    return c;
}

} // namespace spc
