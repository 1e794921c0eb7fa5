// What every connection shares.
#include "history/store.h"

namespace history {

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
