// The figures of a mesh: its summary taken in one pass over its cells, each statistic
// computed from the summary, and the figures of the record's meshes read straight from
// its arrays.
#include "reference_fields.h"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

namespace hostemu {
namespace {

double smallest(const mesh_summary &s)
{
    return s.least;
}

double largest(const mesh_summary &s)
{
    return s.most;
}

double mean(const mesh_summary &s)
{
    return s.total / static_cast<double>(MESH_COUNT);
}

double centre(const mesh_summary &s)
{
    return s.centre;
}

double corner_to_centre(const mesh_summary &s)
{
    return s.corners / s.centre;
}

// How far apart two means are: their difference over their mean, in per cent.
double percent_apart(double a, double b)
{
    return std::abs(a - b) / ((a + b) / 2) * 100;
}

double left_right(const mesh_summary &s)
{
    return percent_apart(s.first_column, s.last_column);
}

double top_bottom(const mesh_summary &s)
{
    return percent_apart(s.first_row, s.last_row);
}

constexpr mesh_statistic MESH_STATISTICS[] = {
    {"min", "min", "gain", field_base::decimal, smallest, "the smallest cell"},
    {"max", "max", "gain", field_base::decimal, largest, "the largest cell"},
    {"mean", "mean", "gain", field_base::decimal6, mean, "the mean of the 221 cells"},
    {"centre", "centre", "gain", field_base::decimal, centre, "the middle cell (row 6, column 8)"},
    {"corner_to_centre", "corner to centre", "ratio", field_base::decimal6, corner_to_centre,
     "the four corner cells' mean over the centre cell"},
    {"left_right", "left to right", "%", field_base::decimal6, left_right,
     "the first and the last column's means apart, over their mean"},
    {"top_bottom", "top to bottom", "%", field_base::decimal6, top_bottom,
     "the first and the last row's means apart, over their mean"},
};
static_assert(std::size(MESH_STATISTICS) == MESH_STATISTIC_COUNT);
static_assert(MESH_STATISTICS[FIGURE_MIN].compute == &smallest);
static_assert(MESH_STATISTICS[FIGURE_MAX].compute == &largest);

mesh_figures figures_from(const mesh_summary &summary)
{
    mesh_figures out{};
    for (size_t i = 0; i < MESH_STATISTIC_COUNT; ++i) {
        out[i] = MESH_STATISTICS[i].compute(summary);
    }
    return out;
}

// Cell i of a mesh held as an array of T in native order, read on its own: the record
// is not aligned for T.
template <typename T> T cell_at(const uint8_t *cells, size_t i)
{
    T value{};
    std::memcpy(&value, cells + i * sizeof(T), sizeof(T));
    return value;
}

// The smallest, the largest and the sum of a mesh's cells.
struct cell_sums {
    double least = 0;
    double most = 0;
    double total = 0;
};

// The sums of a mesh held as an array of T, taken cell after cell as mesh_summary says:
// "c < least ? c : least" and "most < c ? c : most", the sum from 0 in the cells' order.
// Cells compared as T are picked as their doubles would be (widening is exact and keeps
// the order); whole words summed as whole numbers (a Total of uint32_t, which every sum
// of them fits) come out as doubles would, in any order, so the compiler takes many
// words a step.
template <typename T, typename Total>
[[gnu::always_inline]] inline cell_sums sums_of(const uint8_t *cells)
{
    static_assert(uint64_t{MESH_COUNT} * UINT16_MAX <= UINT32_MAX);
    T least = cell_at<T>(cells, 0);
    T most = least;
    Total total = 0;
    for (size_t i = 0; i < MESH_COUNT; ++i) {
        const T c = cell_at<T>(cells, i);
        least = c < least ? c : least;
        most = most < c ? c : most;
        total += static_cast<Total>(c);
    }
    return {static_cast<double>(least), static_cast<double>(most), static_cast<double>(total)};
}

// The record's float meshes, the lens-shading channels, are taken a dump's four at once.
constexpr size_t FLOAT_MESHES_SIDE_BY_SIDE = LSC_CHANNEL_COUNT;
using float_meshes = std::array<const uint8_t *, FLOAT_MESHES_SIDE_BY_SIDE>;

// The sums of four float meshes as sums_of takes each, side by side in two vectors of
// two doubles (the vectors every x86-64 processor has), element by element the same
// comparisons and additions. Each mesh's sum is a chain of additions in the cells'
// order, which the compiler may not reorder; written as a loop over the four meshes,
// the chains stay in scalar registers and take 1.6 times as long.
[[gnu::always_inline]] inline std::array<cell_sums, FLOAT_MESHES_SIDE_BY_SIDE>
float_sums(const float_meshes &meshes)
{
    using two_doubles = double __attribute__((vector_size(2 * sizeof(double))));
    constexpr size_t PAIRS = FLOAT_MESHES_SIDE_BY_SIDE / 2;
    static_assert(FLOAT_MESHES_SIDE_BY_SIDE % 2 == 0);
    const auto pair_at = [&meshes](size_t p, size_t i) {
        return two_doubles{cell_at<float>(meshes[2 * p], i), cell_at<float>(meshes[2 * p + 1], i)};
    };
    std::array<two_doubles, PAIRS> least{};
    for (size_t p = 0; p < PAIRS; ++p) {
        least[p] = pair_at(p, 0);
    }
    std::array<two_doubles, PAIRS> most = least;
    std::array<two_doubles, PAIRS> total{};
    for (size_t i = 0; i < MESH_COUNT; ++i) {
        for (size_t p = 0; p < PAIRS; ++p) {
            const two_doubles c = pair_at(p, i);
            least[p] = c < least[p] ? c : least[p];
            most[p] = most[p] < c ? c : most[p];
            total[p] += c;
        }
    }
    std::array<cell_sums, FLOAT_MESHES_SIDE_BY_SIDE> out{};
    for (size_t k = 0; k < out.size(); ++k) {
        out[k] = {least[k / 2][k % 2], most[k / 2][k % 2], total[k / 2][k % 2]};
    }
    return out;
}

// A mesh's summary: its sums, and the cells the other figures read, widened.
template <typename T>
[[gnu::always_inline]] inline mesh_summary summary_from(const uint8_t *cells, const cell_sums &sums)
{
    const auto cell = [cells](size_t i) { return static_cast<double>(cell_at<T>(cells, i)); };
    const auto line_mean = [&cell](size_t first, size_t step, size_t count) {
        double total = 0;
        for (size_t i = 0; i < count; ++i) {
            total += cell(first + i * step);
        }
        return total / static_cast<double>(count);
    };
    constexpr size_t LAST_ROW_CELL = (MESH_ROWS - 1) * MESH_COLS; // the last row's first
    return {
        .least = sums.least,
        .most = sums.most,
        .total = sums.total,
        .centre = cell(MESH_CENTRE_CELL),
        .corners = (cell(0) + cell(MESH_COLS - 1) + cell(LAST_ROW_CELL) + cell(MESH_COUNT - 1)) / 4,
        .first_column = line_mean(0, MESH_COLS, MESH_ROWS),
        .last_column = line_mean(MESH_COLS - 1, MESH_COLS, MESH_ROWS),
        .first_row = line_mean(0, 1, MESH_COLS),
        .last_row = line_mean(LAST_ROW_CELL, 1, MESH_COLS),
    };
}

template <typename T, typename Total>
[[gnu::always_inline]] inline mesh_summary summary_of_array(const uint8_t *cells)
{
    return summary_from<T>(cells, sums_of<T, Total>(cells));
}

} // namespace

std::span<const mesh_statistic> mesh_statistics()
{
    return MESH_STATISTICS;
}

mesh_summary summary_of(const mesh_cells &cells)
{
    return summary_of_array<double, double>(reinterpret_cast<const uint8_t *>(cells.data()));
}

mesh_figures figures_of(const mesh_cells &cells)
{
    return figures_from(summary_of(cells));
}

// Built twice from this one source on x86-64, for any processor and for those with AVX2
// (whose word loops take 16 words a step, and whose three-operand forms spare copies);
// the loader picks the one the processor runs.
#if defined(__x86_64__)
[[gnu::target_clones("avx2", "default")]]
#endif
void decoded_figures(std::span<const dump_field *const> meshes, const dump_sources &src,
                     std::span<mesh_figures> out)
{
    if (out.size() != meshes.size()) {
        throw std::logic_error("figures of meshes, one set each");
    }
    // A short group's last places repeat its first mesh; their figures are dropped.
    float_meshes group{};
    std::array<size_t, FLOAT_MESHES_SIDE_BY_SIDE> place{};
    size_t in_group = 0;
    const auto take_group = [&]() {
        for (size_t k = in_group; k < group.size(); ++k) {
            group[k] = group[0];
        }
        const auto sums = float_sums(group);
        for (size_t k = 0; k < in_group; ++k) {
            out[place[k]] = figures_from(summary_from<float>(group[k], sums[k]));
        }
        in_group = 0;
    };
    const auto *record = reinterpret_cast<const uint8_t *>(src.record);
    for (size_t m = 0; m < meshes.size(); ++m) {
        const dump_field &mesh = *meshes[m];
        if (!is_mesh(mesh)) {
            throw std::logic_error(std::string("not a mesh: ") + mesh.name);
        }
        const bool in_record = record != nullptr && mesh.record_offset != NOT_IN_RECORD;
        if (in_record && mesh.decoded_type == field_type::f32) {
            group[in_group] = record + mesh.record_offset;
            place[in_group++] = m;
            if (in_group == group.size()) {
                take_group();
            }
        } else if (in_record && mesh.decoded_type == field_type::u16) {
            out[m] =
                figures_from(summary_of_array<uint16_t, uint32_t>(record + mesh.record_offset));
        } else {
            out[m] = figures_of(decoded_mesh(mesh, src));
        }
    }
    if (in_group > 0) {
        take_group();
    }
}

} // namespace hostemu
