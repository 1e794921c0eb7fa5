// A mesh in a description: 221 values (or 13 rows of 17), or a generator that gives
// them: {"constant": V}, {"gradient": [left, right]} across the columns, {"radial":
// [centre, corner]} growing with the square of the distance from the middle cell.
#ifndef ZORBEL_OTP_DUMP_MESH_H
#define ZORBEL_OTP_DUMP_MESH_H

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace dump {

// The 221 cells a mesh description gives; cli::input_error names where and why not.
std::vector<uint16_t> mesh_cells(const nlohmann::json &mesh, const std::string &where);

// The shortest description of these cells: a generator where one gives them exactly,
// else the 13 rows.
nlohmann::json mesh_description(const std::vector<uint16_t> &cells);

// The keys a mesh generator may hold.
inline const std::vector<const char *> MESH_KEYS = {"constant", "gradient", "radial"};

} // namespace dump

#endif
