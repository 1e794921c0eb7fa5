// Two dumps side by side: per block its verdicts and the fields that differ, the mesh
// and gain-map deltas, the export blob's differing bytes, and whether the library
// would decode them the same.
#ifndef ZORBEL_OTP_DUMP_DIFF_H
#define ZORBEL_OTP_DUMP_DIFF_H

#include <string>

#include <nlohmann/json.hpp>

#include "host_run.h"

namespace dump {

// The comparison as one JSON value; "same_decoding" is true when every block gets the
// same verdict and the blocks valid in both hold the same values (and blob).
nlohmann::json diff_dumps(const host::dump_file &a, const host::dump_file &b);

// The comparison for people.
std::string diff_text(const nlohmann::json &diff);

} // namespace dump

#endif
