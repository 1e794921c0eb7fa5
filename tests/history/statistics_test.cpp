// The figures of process control against the formulas worked by hand on lots of known
// values: the mean, both sigmas (the average moving range over d2 = 1.128, the average
// subgroup range over d2(n), the sample standard deviation), Cp, Cpk, Pp, Ppk, both
// charts' centre lines and limits, and each Western Electric rule with a series that
// breaks it and one that just does not.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "spc/statistics.h"

namespace {

using spc::capability_of;
using spc::chart_of;
using spc::running_figures;
using spc::we_rule_bit;

constexpr double D2_OF_2 = 1.128;
constexpr double D3_OF_2 = 0.853;
constexpr double D2_OF_3 = 1.693;
constexpr double D3_OF_3 = 0.888;
constexpr double D2_OF_5 = 2.326;
constexpr double EXACT = 1e-12; // relative: the same arithmetic in another order

void expect_near(std::optional<double> got, double expected)
{
    ASSERT_TRUE(got.has_value());
    EXPECT_NEAR(*got, expected, EXACT * std::max(1.0, std::abs(expected)));
}

running_figures figures_of(const std::vector<double> &values, size_t subgroup)
{
    running_figures f(subgroup);
    for (const double v : values) {
        f.add(v);
    }
    return f;
}

struct lot_case {
    const char *name;
    std::vector<double> values;
    size_t subgroup;
    double mean;
    double sigma_overall;
    double sigma_within;
};

std::vector<double> alternating(size_t n, double a, double b)
{
    std::vector<double> out;
    for (size_t i = 0; i < n; ++i) {
        out.push_back(i % 2 == 0 ? a : b);
    }
    return out;
}

std::vector<double> ramp(size_t n)
{
    std::vector<double> out;
    for (size_t i = 1; i <= n; ++i) {
        out.push_back(static_cast<double>(i));
    }
    return out;
}

TEST(ProcessFigures, MeanAndBothSigmas)
{
    const std::vector<lot_case> cases = {
        // Deviations -2.2 -0.2 -1.2 2.8 0.8: squares 14.8 over 4; moving ranges 2 1 4 2.
        {"FiveIndividuals", {10, 12, 11, 15, 13}, 1, 12.2, std::sqrt(14.8 / 4), 2.25 / D2_OF_2},
        // Subgroups 1 2 3 | 4 6 8 | 5 5 5, the last 2 left out of the ranges: 2, 4, 0.
        // Sum 41 over 10; squared deviations from 4.1 sum to 40.9.
        {"SubgroupsOfThree",
         {1, 2, 3, 4, 6, 8, 5, 5, 5, 2},
         3,
         4.1,
         std::sqrt(40.9 / 9),
         2.0 / D2_OF_3},
        // 9 and 11 in turn: every deviation 1, every moving range 2.
        {"ThousandAlternating", alternating(1000, 9, 11), 1, 10, std::sqrt(1000.0 / 999),
         2 / D2_OF_2},
        // 1..100: variance n (n + 1) / 12; every moving range 1.
        {"RampOfHundred", ramp(100), 1, 50.5, std::sqrt(100.0 * 101 / 12), 1 / D2_OF_2},
        // 1..100 in subgroups of 5: every range 4.
        {"RampInFives", ramp(100), 5, 50.5, std::sqrt(100.0 * 101 / 12), 4 / D2_OF_5},
    };
    for (const lot_case &c : cases) {
        SCOPED_TRACE(c.name);
        const running_figures f = figures_of(c.values, c.subgroup);
        EXPECT_EQ(f.count(), c.values.size());
        expect_near(f.mean(), c.mean);
        expect_near(f.sigma_overall(), c.sigma_overall);
        expect_near(f.sigma_within(), c.sigma_within);
    }
}

TEST(ProcessFigures, TooFewValuesGiveNoSigma)
{
    EXPECT_FALSE(figures_of({}, 1).sigma_overall());
    EXPECT_FALSE(figures_of({7}, 1).sigma_overall());
    EXPECT_FALSE(figures_of({7}, 1).sigma_within());
    // Two values: one moving range, and the sample deviation of two.
    expect_near(figures_of({7, 9}, 1).sigma_within(), 2 / D2_OF_2);
    expect_near(figures_of({7, 9}, 1).sigma_overall(), std::sqrt(2.0));
    // Subgroups of 3 need three values for a range.
    EXPECT_FALSE(figures_of({7, 9}, 3).sigma_within());
    expect_near(figures_of({7, 9, 8}, 3).sigma_within(), 2 / D2_OF_3);
}

struct capability_case {
    const char *name;
    std::optional<double> lower;
    std::optional<double> upper;
    std::optional<double> cp;
    std::optional<double> cpk;
    std::optional<double> pp;
    std::optional<double> ppk;
};

TEST(ProcessFigures, CapabilityAgainstLimits)
{
    // The five individuals: mean 12.2, sigma within 2.25 / 1.128, overall sqrt(3.7).
    const double mean = 12.2;
    const double within = 2.25 / D2_OF_2;
    const double overall = std::sqrt(3.7);
    const std::vector<capability_case> cases = {
        {"BothLimits", 5.0, 20.0, 15 / (6 * within), 7.2 / (3 * within), 15 / (6 * overall),
         7.2 / (3 * overall)},
        // Nearer the upper limit: Cpk is the upper side's.
        {"NearerUpper", 5.0, 14.0, 9 / (6 * within), 1.8 / (3 * within), 9 / (6 * overall),
         1.8 / (3 * overall)},
        {"LowerOnly", 5.0, std::nullopt, std::nullopt, 7.2 / (3 * within), std::nullopt,
         7.2 / (3 * overall)},
        {"UpperOnly", std::nullopt, 20.0, std::nullopt, 7.8 / (3 * within), std::nullopt,
         7.8 / (3 * overall)},
        // A mean outside the limits: a negative Cpk.
        {"MeanAbove", 5.0, 10.0, 5 / (6 * within), -2.2 / (3 * within), 5 / (6 * overall),
         -2.2 / (3 * overall)},
    };
    for (const capability_case &c : cases) {
        SCOPED_TRACE(c.name);
        const spc::capability got = capability_of(mean, within, overall, c.lower, c.upper);
        for (const auto &[g, e] : {std::pair{got.cp, c.cp}, std::pair{got.cpk, c.cpk},
                                   std::pair{got.pp, c.pp}, std::pair{got.ppk, c.ppk}}) {
            if (e) {
                expect_near(g, *e);
            } else {
                EXPECT_FALSE(g.has_value());
            }
        }
    }
}

TEST(ProcessFigures, NoIndicesWithoutSigma)
{
    // Every value the same: both sigmas 0, so no index (not an infinite one).
    const running_figures f = figures_of({4, 4, 4, 4}, 1);
    expect_near(f.sigma_within(), 0);
    const spc::capability c =
        capability_of(f.mean(), f.sigma_within(), f.sigma_overall(), 3.0, 5.0);
    EXPECT_FALSE(c.cp || c.cpk || c.pp || c.ppk);
    const spc::capability none = capability_of(4, std::nullopt, std::nullopt, 3.0, 5.0);
    EXPECT_FALSE(none.cp || none.cpk || none.pp || none.ppk);
}

TEST(ControlChart, IndividualsWithMovingRanges)
{
    const auto c = chart_of(std::vector<double>{10, 12, 11, 15, 13}, 1);
    ASSERT_TRUE(c);
    const double sigma = 2.25 / D2_OF_2;
    EXPECT_EQ(c->points, (std::vector<double>{10, 12, 11, 15, 13}));
    EXPECT_EQ(c->ranges, (std::vector<double>{2, 1, 4, 2}));
    expect_near(c->centre, 12.2);
    expect_near(c->point_sigma, sigma);
    expect_near(c->lower, 12.2 - 3 * sigma);
    expect_near(c->upper, 12.2 + 3 * sigma);
    expect_near(c->range_centre, 2.25);
    expect_near(c->range_upper, (D2_OF_2 + 3 * D3_OF_2) * sigma);
    EXPECT_EQ(c->range_lower, 0);
    EXPECT_EQ(c->rules, (std::vector<unsigned>(5, 0)));
}

TEST(ControlChart, SubgroupMeansWithRanges)
{
    const auto c = chart_of(std::vector<double>{1, 2, 3, 4, 6, 8, 5, 5, 5, 2}, 3);
    ASSERT_TRUE(c);
    const double sigma = 2.0 / D2_OF_3;
    EXPECT_EQ(c->points, (std::vector<double>{2, 6, 5}));
    EXPECT_EQ(c->ranges, (std::vector<double>{2, 4, 0}));
    expect_near(c->centre, 13.0 / 3);
    expect_near(c->point_sigma, sigma / std::sqrt(3.0));
    expect_near(c->lower, 13.0 / 3 - 3 * sigma / std::sqrt(3.0));
    expect_near(c->upper, 13.0 / 3 + 3 * sigma / std::sqrt(3.0));
    expect_near(c->range_centre, 2);
    expect_near(c->range_upper, (D2_OF_3 + 3 * D3_OF_3) * sigma);
    EXPECT_EQ(c->range_lower, 0); // d2 - 3 d3 is below 0 for subgroups of 3
    EXPECT_EQ(c->range_beyond, (std::vector<bool>{false, false, false}));
}

TEST(ControlChart, RangesBeyondTheirLimits)
{
    // Moving ranges 0, 0, 0, 10: the average 2.5, the upper limit 3.687 x 2.5 / 1.128
    // (8.17...), which the last one passes.
    const auto c = chart_of(std::vector<double>{5, 5, 5, 5, 15}, 1);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->range_beyond, (std::vector<bool>{false, false, false, true}));
}

TEST(ControlChart, TooFewValues)
{
    EXPECT_FALSE(chart_of(std::vector<double>{3}, 1));
    EXPECT_FALSE(chart_of(std::vector<double>{3, 4}, 3));
}

struct rules_case {
    const char *name;
    std::vector<double> points; // centre 0, sigma 1
    std::vector<unsigned> rules;
};

TEST(WesternElectric, EachRuleBrokenAndJustKept)
{
    const unsigned r1 = we_rule_bit(1);
    const unsigned r2 = we_rule_bit(2);
    const unsigned r3 = we_rule_bit(3);
    const unsigned r4 = we_rule_bit(4);
    const std::vector<double> seven_above(7, 0.5);
    std::vector<double> eight_above = seven_above;
    eight_above.push_back(0.5);
    std::vector<double> run_cut = seven_above;
    run_cut.insert(run_cut.begin() + 3, 0.0); // a point on the centre line ends the run
    const std::vector<rules_case> cases = {
        {"Rule1Beyond3", {0, 3.5, 0}, {0, r1, 0}},
        {"Rule1Below", {0, -3.01, 0}, {0, r1, 0}},
        {"Rule1OnTheLine", {0, 3.0, 0}, {0, 0, 0}},
        {"Rule2TwoOfThree", {2.5, 0, 2.1}, {0, 0, r2}},
        {"Rule2Adjacent", {2.5, 2.1}, {0, r2}},
        {"Rule2OtherSides", {2.5, 0, -2.1}, {0, 0, 0}},
        {"Rule2OutOfWindow", {2.5, 0, 0, 2.1}, {0, 0, 0, 0}},
        {"Rule2AndRule1", {2.5, 3.5}, {0, r1 | r2}},
        {"Rule3FourOfFive", {1.5, 1.2, 0.5, 1.1, 1.3}, {0, 0, 0, 0, r3}},
        {"Rule3ThreeOfFive", {1.5, 1.2, 0.5, 0.9, 1.3}, {0, 0, 0, 0, 0}},
        {"Rule3Below", {-1.5, -1.2, -1.1, -1.3}, {0, 0, 0, r3}},
        {"Rule4EightAbove", eight_above, {0, 0, 0, 0, 0, 0, 0, r4}},
        {"Rule4SevenAbove", seven_above, std::vector<unsigned>(7, 0)},
        {"Rule4CutByTheCentre", run_cut, std::vector<unsigned>(8, 0)},
        // Beyond 1 sigma for long: rule 3 from the fourth point on, rule 4 at the eighth.
        {"Rule3And4", std::vector<double>(8, 1.5), {0, 0, 0, r3, r3, r3, r3, r3 | r4}},
    };
    for (const rules_case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(spc::western_electric(c.points, 0, 1), c.rules);
    }
}

TEST(WesternElectric, CentreAndSigmaOfTheChart)
{
    // The same pattern about centre 10 with sigma 0.5: 11.3 is 2.6 sigma above.
    EXPECT_EQ(spc::western_electric(std::vector<double>{11.3, 10, 11.1}, 10, 0.5),
              (std::vector<unsigned>{0, 0, we_rule_bit(2)}));
}

} // namespace
