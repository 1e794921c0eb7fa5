// A mesh's figures computed side by side against each statistic computed on its own:
// the same bits for every mesh of a group of one to six, whatever the cells hold (a
// NaN first or later, zeros of both signs, infinities, ties for the smallest cell).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "reference_fields.h"

namespace {

using namespace hostemu;

mesh_cells radial()
{
    mesh_cells c{};
    for (size_t i = 0; i < MESH_COUNT; ++i) {
        const size_t row = i / MESH_COLS;
        const size_t col = i % MESH_COLS;
        const double dr = static_cast<double>(row) - 6;
        const double dc = static_cast<double>(col) - 8;
        c[i] = 1024 + (dr * dr + dc * dc) * 23.75;
    }
    return c;
}

std::vector<mesh_cells> meshes()
{
    std::vector<mesh_cells> out(8, radial());
    out[1][0] = std::numeric_limits<double>::quiet_NaN();   // a NaN first: it stays
    out[2][100] = std::numeric_limits<double>::quiet_NaN(); // a NaN later: passed over
    out[3].fill(0.0);
    out[3][7] = -0.0; // an equal zero after the first: the first is kept
    out[4].fill(-0.0);
    out[4][9] = 0.0;
    out[5][3] = std::numeric_limits<double>::infinity();
    out[5][4] = -std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < MESH_COUNT; ++i) {
        out[6][i] = 1.0 / static_cast<double>(i + 3); // sums that round
        out[7][i] = static_cast<double>(i % 5);       // ties for the smallest and largest
    }
    return out;
}

uint64_t bits(double v)
{
    return std::bit_cast<uint64_t>(v);
}

TEST(MeshFigures, SideBySideIsEachStatisticToTheBit)
{
    const std::vector<mesh_cells> all = meshes();
    for (size_t group = 1; group <= FIGURES_SIDE_BY_SIDE_MAX; ++group) {
        for (size_t first = 0; first + group <= all.size(); ++first) {
            std::vector<const mesh_cells *> taken;
            for (size_t m = first; m < first + group; ++m) {
                taken.push_back(&all[m]);
            }
            std::vector<mesh_figures> out(group);
            figures_side_by_side(taken, out);
            for (size_t m = 0; m < group; ++m) {
                for (size_t s = 0; s < MESH_STATISTIC_COUNT; ++s) {
                    SCOPED_TRACE(testing::Message() << "group " << group << ", mesh " << first + m
                                                    << ", figure " << s);
                    EXPECT_EQ(bits(out[m][s]), bits(mesh_statistics()[s].compute(all[first + m])));
                }
            }
        }
    }
    EXPECT_EQ(bits(figures_of(all[6])[FIGURE_MIN]), bits(1.0 / 223));
}

} // namespace
