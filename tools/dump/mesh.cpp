// Mesh descriptions both ways.
#include "dump/mesh.h"

#include <algorithm>
#include <cmath>

#include "dump/numbers.h"
#include "reference_layout.h"

namespace dump {
namespace {

using namespace hostemu;
using nlohmann::json;

// Converts between a mesh description and its 221 cells, held row by row. mesh_cells picks the
// reading by the form of the json: an array goes to mesh_from_values, a gradient or radial to
// mesh_from_ends, and a constant is filled in directly. mesh_description goes the other way by
// guessing a generator's ends from the cells and running the guess through mesh_cells, so a
// generator is returned only if it rebuilds the mesh exactly. Bad input ends in fail, which does
// not return.
[[noreturn]] void fail(const std::string &where, const std::string &why)
{
    refuse(where, why);
}

// The largest value a uint16_t holds; checking against it first keeps the narrowing casts from
// changing a value.
constexpr long CELL_MAX = 65535;

// A cell: a whole number 0..65535; the place is named only when a cell is wrong, as
// meshes are read by the thousand.
uint16_t cell_of(const json &c, const std::string &where, size_t i)
{
    // The usual case, which builds no path string. Negative, fractional or too large values fall
    // through to whole_number with the cell's place.
    if (c.is_number_unsigned() && c.get<unsigned long>() <= static_cast<unsigned long>(CELL_MAX)) {
        return static_cast<uint16_t>(c.get<unsigned long>());
    }
    return static_cast<uint16_t>(
        whole_number(c, where + "[" + std::to_string(i) + "]", 0, CELL_MAX));
}

// 221 values, or 13 rows of 17.
std::vector<uint16_t> mesh_from_values(const json &v, const std::string &where)
{
    json flat = json::array();
    for (const json &e : v) {
        if (!e.is_array()) {
            flat.push_back(e);
            continue;
        }
        // Checked row by row because the total alone would not do: a row of 16 and one of 18 add
        // up correctly but shift the cells between them.
        if (e.size() != MESH_COLS) {
            fail(where, "a row needs 17 values");
        }
        flat.insert(flat.end(), e.begin(), e.end());
    }
    if (flat.size() != MESH_COUNT) {
        fail(where, "expected 221 values, got " + std::to_string(flat.size()));
    }
    std::vector<uint16_t> cells;
    cells.reserve(MESH_COUNT);
    for (size_t i = 0; i < MESH_COUNT; ++i) {
        cells.push_back(cell_of(flat[i], where, i));
    }
    return cells;
}

// gradient: [left, right] across the columns; radial: [centre, corner], growing with
// the square of the distance from the middle cell.
std::vector<uint16_t> mesh_from_ends(const json &ends, bool gradient, const std::string &at)
{
    if (!ends.is_array() || ends.size() != 2 || !ends[0].is_number() || !ends[1].is_number()) {
        fail(at, "expected [from, to]");
    }
    const double from = ends[0].get<double>();
    const double to = ends[1].get<double>();
    const double mid_row = (MESH_ROWS - 1) / 2.0;
    const double mid_col = (MESH_COLS - 1) / 2.0;
    // The squared distance from the middle to a corner. With 13 rows and 17 columns the middle is
    // row 6, column 8, so this is 36 + 64 = 100.
    const double far = mid_row * mid_row + mid_col * mid_col;
    std::vector<uint16_t> cells;
    for (size_t row = 0; row < MESH_ROWS; ++row) {
        for (size_t col = 0; col < MESH_COLS; ++col) {
            const double dr = static_cast<double>(row) - mid_row;
            const double dc = static_cast<double>(col) - mid_col;
            // Runs from 0 to 1 over the mesh. In a radial, row 6, column 0 gives 64 / 100 = 0.64,
            // so [1000, 2000] puts 1640 there.
            const double t =
                gradient ? static_cast<double>(col) / (MESH_COLS - 1) : (dr * dr + dc * dc) / far;
            const double value = std::round(from + (to - from) * t);
            // Tested after rounding and before the cast, since converting a double out of range is
            // undefined. Written as a negation so that NaN fails too.
            if (!(value >= 0 && value <= static_cast<double>(CELL_MAX))) {
                fail(at, "generated value out of 0..65535");
            }
            cells.push_back(static_cast<uint16_t>(value));
        }
    }
    return cells;
}

} // namespace

std::vector<uint16_t> mesh_cells(const json &v, const std::string &where)
{
    if (v.is_array()) {
        return mesh_from_values(v, where);
    }
    if (!v.is_object()) {
        fail(where, "expected 221 values or a generator");
    }
    // The order decides when an object holds more than one generator: constant wins over gradient,
    // and gradient over radial.
    if (v.contains("constant")) {
        const auto c =
            static_cast<uint16_t>(whole_number(v["constant"], where + ".constant", 0, CELL_MAX));
        return std::vector<uint16_t>(MESH_COUNT, c);
    }
    if (v.contains("gradient")) {
        return mesh_from_ends(v["gradient"], true, where + ".gradient");
    }
    if (v.contains("radial")) {
        return mesh_from_ends(v["radial"], false, where + ".radial");
    }
    fail(where, "unknown generator (constant, gradient, radial)");
}

// Needs all 221 cells, as the corners, the centre and the rows are read by position. A uniform
// mesh is settled first, since a gradient with equal ends would match it too.
json mesh_description(const std::vector<uint16_t> &cells)
{
    if (std::all_of(cells.begin(), cells.end(), [&](uint16_t c) { return c == cells[0]; })) {
        return {{"constant", cells[0]}};
    }
    // Each end is read where its generator writes it: the first row's two ends for a gradient, the
    // centre and cell 0 for a radial.
    const json candidates[] = {
        {{"gradient", {cells[0], cells[MESH_COLS - 1]}}},
        {{"radial", {cells[MESH_CENTRE_CELL], cells[0]}}},
    };
    for (const json &c : candidates) {
        // Equality is exact, so a single cell off by one rules the generator out.
        if (mesh_cells(c, "mesh") == cells) {
            return c;
        }
    }
    json rows = json::array();
    for (size_t row = 0; row < MESH_ROWS; ++row) {
        // Row 1, for example, takes cells 17 to 33; the end of the range is not included.
        rows.push_back(
            std::vector<uint16_t>(cells.begin() + static_cast<long>(row * MESH_COLS),
                                  cells.begin() + static_cast<long>((row + 1) * MESH_COLS)));
    }
    return rows;
}

} // namespace dump
