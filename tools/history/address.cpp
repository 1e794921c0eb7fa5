// A history's name: a file, or a PostgreSQL server's address, and that address as
// messages show it.
#include <algorithm>
#include <string>
#include <string_view>

#include "history/store.h"

namespace history {

// Tells a server's address from other targets by its scheme, replaces a password in the user part
// or in a password parameter with ***, and takes one integer from a query's rows.
bool is_server_address(std::string_view target)
{
    return target.starts_with("postgresql://") || target.starts_with("postgres://");
}

std::string masked_address(std::string_view address)
{
    std::string out(address);
    const size_t scheme = out.find("://");
    if (scheme == std::string::npos) {
        return out;
    }
    const size_t authority = scheme + 3;
    const size_t authority_end = std::min(out.find_first_of("/?#", authority), out.size());
    const size_t at = out.rfind('@', authority_end);
    if (at != std::string::npos && at >= authority) {
        const size_t colon = out.find(':', authority);
        if (colon != std::string::npos && colon < at) {
            out.replace(colon + 1, at - colon - 1, "***");
        }
    }
    // A password among the parameters: "?password=..." or "&password=...".
    for (size_t p = out.find("password=", authority); p != std::string::npos;
         p = out.find("password=", p + 1)) {
        if (p == 0 || (out[p - 1] != '?' && out[p - 1] != '&')) {
            continue;
        }
        const size_t value = p + std::string_view("password=").size();
        // The value runs to the next & or #, or to the end: ?password=x&a=1 becomes
        // ?password=***&a=1.
        const size_t end = std::min(out.find_first_of("&#", value), out.size());
        out.replace(value, end - value, "***");
    }
    return out;
}

// The first non-null value in column 0; later rows are ignored, and no rows, or nulls alone, give
// nullopt.
std::optional<int64_t> single_integer(connection &c, const std::string &sql,
                                      std::span<const cell> values)
{
    std::optional<int64_t> out;
    c.query(sql, values, [&](const row &r) {
        if (!out && !r.null(0)) {
            out = r.integer(0);
        }
    });
    return out;
}

} // namespace history
