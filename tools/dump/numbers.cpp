// Whole numbers in their ranges.
#include "dump/numbers.h"

#include <cstdint>

#include "cli/errors.h"

namespace dump {

// Range-checks a JSON integer and returns it as a long; every rejection goes through refuse, which
// throws, so the checks need no return after it.
void refuse(const std::string &where, const std::string &why)
{
    throw cli::input_error(where + ": " + why);
}

long whole_number(const nlohmann::json &v, const std::string &where, long lo, long hi)
{
    if (!v.is_number_integer()) {
        refuse(where, "expected a whole number");
    }
    const std::string range = "expected " + std::to_string(lo) + ".." + std::to_string(hi);
    if (v.is_number_unsigned()) {
        const uint64_t u = v.get<uint64_t>();
        // The upper bound is compared unsigned, before the cast: 2^64-1 is refused here instead of
        // turning into -1.
        if (hi < 0 || u > static_cast<uint64_t>(hi) || static_cast<long>(u) < lo) {
            refuse(where, range + ", got " + std::to_string(u));
        }
        return static_cast<long>(u);
    }
    const int64_t n = v.get<int64_t>();
    if (n < lo || n > hi) {
        refuse(where, range + ", got " + std::to_string(n));
    }
    return static_cast<long>(n);
}

} // namespace dump
