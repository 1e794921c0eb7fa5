// A mesh's figures, to the bit, of meshes whose figures are known (a NaN first or later,
// zeros of both signs, infinities, ties for the smallest cell, sums that round); and the
// figures read straight from a record against those of its decoded meshes.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <stdexcept>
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
    out[3][MESH_COUNT - 1] = -0.0; // an equal zero last: the first is kept
    out[4].fill(-0.0);
    out[4][MESH_COUNT - 1] = 0.0;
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

// A mesh of 1000 + the column's number, or 1000 + 10 times the row's.
mesh_cells sloped(size_t per_column, size_t per_row)
{
    mesh_cells c{};
    for (size_t i = 0; i < MESH_COUNT; ++i) {
        const size_t row = i / MESH_COLS;
        const size_t col = i % MESH_COLS;
        c[i] = static_cast<double>(1000 + per_column * col + per_row * row);
    }
    return c;
}

struct figures_case {
    const char *name;
    mesh_cells cells;
    mesh_figures want; // min, max, mean, centre, corner to centre, left to right, top to bottom
};

TEST(MeshFigures, OfKnownMeshes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<mesh_cells> m = meshes();
    // The radial mesh: 1024 in the centre, 1024 + 100 x 23.75 = 3399 in the corners; its
    // cells sum to 221 x 1024 + (13 x 408 + 17 x 182) x 23.75, exactly.
    const figures_case CASES[] = {
        {"Radial", m[0], {1024, 3399, 425756.5 / 221, 1024, 3399.0 / 1024, 0, 0}},
        {"ColumnSlope", sloped(1, 0), {1000, 1016, 1008, 1008, 1, 16.0 / 1008 * 100, 0}},
        {"RowSlope", sloped(0, 10), {1000, 1120, 1060, 1060, 1, 0, 120.0 / 1060 * 100}},
        {"NaNFirst", m[1], {nan, nan, nan, 1024, nan, nan, nan}},
        {"NaNLater", m[2], {1024, 3399, nan, 1024, 3399.0 / 1024, 0, 0}},
    };
    for (const figures_case &c : CASES) {
        SCOPED_TRACE(c.name);
        const mesh_figures got = figures_of(c.cells);
        for (size_t s = 0; s < MESH_STATISTIC_COUNT; ++s) {
            SCOPED_TRACE(mesh_statistics()[s].name);
            EXPECT_EQ(bits(got[s]), bits(c.want[s]));
        }
    }
}

TEST(MeshFigures, SmallestAndLargestKeepTheFirstOfEqualCells)
{
    const std::vector<mesh_cells> m = meshes();
    const double inf = std::numeric_limits<double>::infinity();
    struct extremes_case {
        const char *name;
        mesh_cells cells;
        uint64_t min_bits;
        uint64_t max_bits;
    };
    const extremes_case CASES[] = {
        {"PlusZeroFirst", m[3], bits(0.0), bits(0.0)},
        {"MinusZeroFirst", m[4], bits(-0.0), bits(-0.0)},
        {"Infinities", m[5], bits(-inf), bits(inf)},
        {"Rounding", m[6], bits(1.0 / 223), bits(1.0 / 3)},
        {"Ties", m[7], bits(0.0), bits(4.0)},
    };
    for (const extremes_case &c : CASES) {
        SCOPED_TRACE(c.name);
        const mesh_figures got = figures_of(c.cells);
        EXPECT_EQ(bits(got[FIGURE_MIN]), c.min_bits);
        EXPECT_EQ(bits(got[FIGURE_MAX]), c.max_bits);
    }
}

// A record whose every byte is the sentinel, then meshes written into it.
struct mesh_record {
    std::unique_ptr<calibration_record> record = std::make_unique<calibration_record>();
    std::vector<uint8_t> image = std::vector<uint8_t>(IMAGE_SIZE, 0xA5);

    mesh_record() { std::memset(record.get(), 0xA5, sizeof *record); }
    dump_sources sources() const { return {image, record.get()}; }
};

uint8_t *record_array(mesh_record &r, const dump_field &mesh)
{
    return reinterpret_cast<uint8_t *>(r.record.get()) + mesh.record_offset;
}

void put_floats(mesh_record &r, const dump_field &mesh, const mesh_cells &cells)
{
    for (size_t i = 0; i < MESH_COUNT; ++i) {
        const auto f = static_cast<float>(cells[i]);
        std::memcpy(record_array(r, mesh) + i * sizeof f, &f, sizeof f);
    }
}

// The words given, repeated to the mesh's end.
void put_words(mesh_record &r, const dump_field &mesh, const std::vector<uint16_t> &words)
{
    for (size_t i = 0; i < MESH_COUNT; ++i) {
        const uint16_t w = words[i % words.size()];
        std::memcpy(record_array(r, mesh) + i * sizeof w, &w, sizeof w);
    }
}

// Word cases of a gain map: the extremes, a high bit set, ties for the smallest and largest.
const std::vector<std::vector<uint16_t>> WORD_CASES = {
    {512, 498, 530, 0, 65535, 0x8000, 0, 65535},
    {0x8000, 0x7FFF, 0x8001},
    {1024},
    {65535},
};

// The meshes of a dump in the groups the judge and other callers hand over: all of them,
// each kind alone, one, a short group of channels beside the maps, another order, more
// channels than go side by side.
std::vector<std::vector<const dump_field *>> mesh_groups()
{
    const std::span<const dump_field *const> all = mesh_fields();
    std::vector<std::vector<const dump_field *>> out;
    out.emplace_back(all.begin(), all.end());
    out.emplace_back(all.begin(), all.begin() + 4);
    out.emplace_back(all.begin() + 4, all.end());
    out.push_back({all[2]});
    out.push_back({all[0], all[1], all[3], all[4], all[5]});
    out.emplace_back(all.rbegin(), all.rend());
    out.push_back({all[0], all[1], all[4], all[2], all[3], all[1], all[5]});
    return out;
}

void expect_decoded_figures(const std::vector<const dump_field *> &group, const dump_sources &src)
{
    std::vector<mesh_figures> out(group.size());
    decoded_figures(group, src, out);
    for (size_t m = 0; m < group.size(); ++m) {
        const mesh_figures want = figures_of(decoded_mesh(*group[m], src));
        for (size_t s = 0; s < MESH_STATISTIC_COUNT; ++s) {
            SCOPED_TRACE(testing::Message() << group[m]->block << "." << group[m]->name
                                            << ", figure " << mesh_statistics()[s].name);
            EXPECT_EQ(bits(out[m][s]), bits(want[s]));
        }
    }
}

TEST(MeshFigures, FromTheRecordAreThoseOfTheDecodedMeshToTheBit)
{
    const std::vector<mesh_cells> cases = meshes();
    const std::span<const dump_field *const> all = mesh_fields();
    // Each channel takes every float case in turn, each gain map every word case.
    for (size_t round = 0; round < cases.size(); ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        mesh_record r;
        for (size_t channel = 0; channel < 4; ++channel) {
            put_floats(r, *all[channel], cases[(round + channel) % cases.size()]);
        }
        put_words(r, *all[4], WORD_CASES[round % WORD_CASES.size()]);
        put_words(r, *all[5], WORD_CASES[(round + 1) % WORD_CASES.size()]);
        for (const std::vector<const dump_field *> &group : mesh_groups()) {
            expect_decoded_figures(group, r.sources());
        }
    }
}

TEST(MeshFigures, FromTheRecordKeepsTheFirstOfEqualZerosAndALeadingNaN)
{
    const dump_field &r_channel = *mesh_fields()[0];
    const std::vector<const dump_field *> one = {&r_channel};
    const double nan = static_cast<double>(std::numeric_limits<float>::quiet_NaN());
    struct zero_case {
        const char *name;
        double first;
        uint64_t min_bits;
        uint64_t max_bits;
    };
    const zero_case ZERO_CASES[] = {
        {"PlusZeroFirst", 0.0, bits(0.0), bits(0.0)},
        {"MinusZeroFirst", -0.0, bits(-0.0), bits(-0.0)},
        {"NaNFirst", nan, bits(nan), bits(nan)},
    };
    for (const zero_case &c : ZERO_CASES) {
        SCOPED_TRACE(c.name);
        mesh_cells cells{};
        cells.fill(0.0);
        cells[0] = c.first;
        cells[5] = -0.0;
        cells[9] = std::numeric_limits<double>::quiet_NaN(); // a NaN later: passed over
        mesh_record r;
        put_floats(r, r_channel, cells);
        std::vector<mesh_figures> out(1);
        decoded_figures(one, r.sources(), out);
        EXPECT_EQ(bits(out[0][FIGURE_MIN]), c.min_bits);
        EXPECT_EQ(bits(out[0][FIGURE_MAX]), c.max_bits);
    }
}

TEST(MeshFigures, AMeshTheImageAloneHoldsIsReadFromItsWords)
{
    // A gain map as if the library kept no array of it: its figures come from the image.
    dump_field from_image = *mesh_fields()[4];
    from_image.record_offset = NOT_IN_RECORD;
    mesh_record r;
    for (size_t i = 0; i < MESH_COUNT; ++i) { // big-endian words 0, 3, 6, ... 660
        r.image[from_image.image_offset + 2 * i] = static_cast<uint8_t>(i * 3 >> 8);
        r.image[from_image.image_offset + 2 * i + 1] = static_cast<uint8_t>(i * 3 & 0xFF);
    }
    put_words(r, *mesh_fields()[5], WORD_CASES[0]);
    const std::vector<const dump_field *> group = {&from_image, mesh_fields()[5]};
    expect_decoded_figures(group, r.sources());
    std::vector<mesh_figures> out(2);
    decoded_figures(group, r.sources(), out);
    EXPECT_EQ(bits(out[0][FIGURE_MIN]), bits(0.0));
    EXPECT_EQ(bits(out[0][FIGURE_MAX]), bits(660.0));
}

TEST(MeshFigures, FromTheRecordRefusesWhatIsNoMeshOrAnotherCountOfSets)
{
    mesh_record r;
    const std::vector<const dump_field *> not_mesh = {dump_fields().data()};
    std::vector<mesh_figures> one(1);
    EXPECT_THROW(decoded_figures(not_mesh, r.sources(), one), std::logic_error);
    const std::vector<const dump_field *> two = {mesh_fields()[0], mesh_fields()[4]};
    EXPECT_THROW(decoded_figures(two, r.sources(), one), std::logic_error);
}

} // namespace
