// The figures of statistical process control over a quantity's values in check order:
// mean, the within-subgroup and the overall standard deviation, the capability indices
// against lower and upper limits, Shewhart control charts (individuals with moving
// ranges, or subgroup means with subgroup ranges) and the Western Electric rules 1 to 4.
//
// Estimators, as control-chart practice has them:
// - sigma overall: the sample standard deviation (divisor n - 1);
// - sigma within, subgroups of 1 (individuals): the average moving range of two
//   consecutive values over d2(2) = 1.128;
// - sigma within, subgroups of n (2..25): the average range of the whole subgroups of n
//   consecutive values over d2(n); a last subgroup of fewer values is left out.
// Cp = (upper - lower) / 6 sigma within; Cpk = the smaller of (upper - mean) and
// (mean - lower) over 3 sigma within, of the limits there are; Pp and Ppk the same with
// sigma overall. An index that a limit is missing for, or whose sigma is 0 or unknown, is
// none.
#ifndef ZORBEL_OTP_SPC_STATISTICS_H
#define ZORBEL_OTP_SPC_STATISTICS_H

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace spc {

constexpr size_t SUBGROUP_MIN = 1; // individuals
constexpr size_t SUBGROUP_MAX = 25;

// The control-chart constants of subgroups of n values, 2..25: d2, the mean of the range
// of n normal values in units of sigma, and d3, its standard deviation (three decimals,
// as the tables print them).
struct range_constants {
    double d2;
    double d3;
};
range_constants constants_for(size_t n);

// A quantity's figures, taken value by value in check order without holding the values.
class running_figures {
  public:
    explicit running_figures(size_t subgroup = SUBGROUP_MIN);
    void add(double x);

    size_t count() const { return count_; }
    double mean() const { return mean_; } // 0 before the first value
    // The sample standard deviation; none below two values.
    std::optional<double> sigma_overall() const;
    // The average moving range (subgroups of 1) or subgroup range over d2; none without a
    // moving range or a whole subgroup.
    std::optional<double> sigma_within() const;

  private:
    size_t subgroup_;
    size_t count_ = 0;
    double mean_ = 0;
    double squares_ = 0; // the sum of squared distances from the running mean (Welford)
    double previous_ = 0;
    double range_sum_ = 0;
    size_t ranges_ = 0;
    double low_ = 0; // of the subgroup being filled
    double high_ = 0;
    size_t in_subgroup_ = 0;
};

struct capability {
    std::optional<double> cp;
    std::optional<double> cpk;
    std::optional<double> pp;
    std::optional<double> ppk;
};
capability capability_of(double mean, std::optional<double> sigma_within,
                         std::optional<double> sigma_overall, std::optional<double> lower,
                         std::optional<double> upper);

// The Western Electric rules, each a bit of a point's mask: the point ends a run of
// points that breaks the rule, and is itself one of the points beyond the rule's line:
// 1: the point lies beyond 3 sigma of the centre line;
// 2: it and at least one other of the last 3 points lie beyond 2 sigma, on the same side;
// 3: it and at least 3 others of the last 5 points lie beyond 1 sigma, on the same side;
// 4: it and the 7 points before it lie on the same side of the centre line.
// "Beyond" and "on a side" are strict: a point on a line is not beyond it.
constexpr size_t WE_RULE_COUNT = 4;
constexpr unsigned we_rule_bit(size_t rule) // rule 1..4
{
    return 1u << (rule - 1);
}
// The mask of every point of the series; sigma is the standard deviation of a point.
std::vector<unsigned> western_electric(std::span<const double> points, double centre, double sigma);

// A Shewhart chart of a series: individuals (subgroup 1: each value a point, the moving
// ranges below) or subgroup means of subgroup consecutive values (the subgroup ranges
// below). The centre line is the mean of the points; the limits lie 3 standard deviations
// of a point away: sigma within for individuals, sigma within over the root of the
// subgroup size for means. The range chart's centre is the average range, its limits
// (d2 -+ 3 d3) sigma within, the lower one no less than 0.
struct control_chart {
    size_t subgroup = SUBGROUP_MIN;
    std::vector<double> points;
    std::vector<double> ranges; // subgroups: one a point; individuals: one less than points
    double centre = 0;
    double sigma = 0;       // sigma within
    double point_sigma = 0; // of a point
    double lower = 0;
    double upper = 0;
    double range_centre = 0;
    double range_lower = 0;
    double range_upper = 0;
    std::vector<unsigned> rules;    // of each point, western_electric
    std::vector<bool> range_beyond; // of each range: beyond the range chart's limits
};
// values: in the chart's order; none when there are not enough of them for a sigma
// within (two values, or one whole subgroup of at least 2).
std::optional<control_chart> chart_of(std::span<const double> values, size_t subgroup);

} // namespace spc

#endif
