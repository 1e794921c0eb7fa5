// A mesh's figures computed in one pass against each statistic computed on its own: the
// same bits whatever the cells hold (a NaN first or later, zeros of both signs,
// infinities, ties for the smallest cell); and
// the figures read straight from a record against those of its decoded meshes, by every
// code that runs on this processor.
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

TEST(MeshFigures, EachIsItsStatisticToTheBit)
{
    const std::vector<mesh_cells> all = meshes();
    for (size_t m = 0; m < all.size(); ++m) {
        const mesh_figures out = figures_of(all[m]);
        for (size_t s = 0; s < MESH_STATISTIC_COUNT; ++s) {
            SCOPED_TRACE(testing::Message() << "mesh " << m << ", figure " << s);
            EXPECT_EQ(bits(out[s]), bits(mesh_statistics()[s].compute(all[m])));
        }
    }
    EXPECT_EQ(bits(figures_of(all[6])[FIGURE_MIN]), bits(1.0 / 223));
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
// each kind alone, one, a short group of channels beside the maps, another order.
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
    return out;
}

void expect_decoded_figures(figures_code code, const std::vector<const dump_field *> &group,
                            const dump_sources &src)
{
    std::vector<mesh_figures> out(group.size());
    decoded_figures_by(code, group, src, out);
    for (size_t m = 0; m < group.size(); ++m) {
        const mesh_figures want = figures_of(decoded_mesh(*group[m], src));
        for (size_t s = 0; s < MESH_STATISTIC_COUNT; ++s) {
            SCOPED_TRACE(testing::Message() << group[m]->block << "." << group[m]->name
                                            << ", figure " << mesh_statistics()[s].name);
            EXPECT_EQ(bits(out[m][s]), bits(want[s]));
        }
    }
}

std::vector<figures_code> codes_here()
{
    std::vector<figures_code> out;
    for (const figures_code code : {figures_code::baseline, figures_code::avx2}) {
        if (figures_code_runs_here(code)) {
            out.push_back(code);
        }
    }
    return out;
}

TEST(MeshFigures, FromTheRecordAreThoseOfTheDecodedMeshToTheBit)
{
    const std::vector<mesh_cells> cases = meshes();
    const std::span<const dump_field *const> all = mesh_fields();
    ASSERT_TRUE(figures_code_runs_here(figures_code::baseline));
    for (const figures_code code : codes_here()) {
        // Each channel takes every float case in turn, each gain map every word case.
        for (size_t round = 0; round < cases.size(); ++round) {
            SCOPED_TRACE(testing::Message()
                         << "code " << static_cast<int>(code) << ", round " << round);
            mesh_record r;
            for (size_t channel = 0; channel < 4; ++channel) {
                put_floats(r, *all[channel], cases[(round + channel) % cases.size()]);
            }
            put_words(r, *all[4], WORD_CASES[round % WORD_CASES.size()]);
            put_words(r, *all[5], WORD_CASES[(round + 1) % WORD_CASES.size()]);
            for (const std::vector<const dump_field *> &group : mesh_groups()) {
                expect_decoded_figures(code, group, r.sources());
            }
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
    for (const figures_code code : codes_here()) {
        for (const zero_case &c : ZERO_CASES) {
            SCOPED_TRACE(testing::Message() << "code " << static_cast<int>(code) << ", " << c.name);
            mesh_cells cells{};
            cells.fill(0.0);
            cells[0] = c.first;
            cells[5] = -0.0;
            cells[9] = std::numeric_limits<double>::quiet_NaN(); // a NaN later: passed over
            mesh_record r;
            put_floats(r, r_channel, cells);
            std::vector<mesh_figures> out(1);
            decoded_figures_by(code, one, r.sources(), out);
            EXPECT_EQ(bits(out[0][FIGURE_MIN]), c.min_bits);
            EXPECT_EQ(bits(out[0][FIGURE_MAX]), c.max_bits);
        }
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
    for (const figures_code code : codes_here()) {
        expect_decoded_figures(code, group, r.sources());
    }
    std::vector<mesh_figures> out(2);
    decoded_figures(group, r.sources(), out);
    EXPECT_EQ(bits(out[0][FIGURE_MIN]), bits(0.0));
    EXPECT_EQ(bits(out[0][FIGURE_MAX]), bits(660.0));
}

TEST(MeshFigures, FromTheRecordRefusesWhatIsNoMeshOrTooMany)
{
    mesh_record r;
    const std::vector<const dump_field *> not_mesh = {dump_fields().data()};
    std::vector<mesh_figures> one(1);
    EXPECT_THROW(decoded_figures(not_mesh, r.sources(), one), std::logic_error);
    std::vector<const dump_field *> seven(mesh_fields().begin(), mesh_fields().end());
    seven.push_back(mesh_fields()[0]);
    std::vector<mesh_figures> out(seven.size());
    EXPECT_THROW(decoded_figures(seven, r.sources(), out), std::logic_error);
}

} // namespace
