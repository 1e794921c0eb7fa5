// The reasons a module failed.
#include "lot/verdict.h"

#include <cstdio>

namespace lot {

// Dereferences e.judged unchecked, so an input error must not be passed in. A zero mask is left
// out even with with_mask. Broken rules follow in their stored order, with "; " only between
// parts.
std::string failure_reasons(const entry &e, bool with_mask)
{
    const run::judged_dump &d = *e.judged;
    std::string why;
    if (!d.published_ok()) {
        why = "published " + (d.published ? *d.published : std::string("nothing"));
        if (with_mask && d.error_mask && *d.error_mask != 0) {
            char mask[32];
            std::snprintf(mask, sizeof mask, ", error mask 0x%02x", *d.error_mask);
            why += mask;
        }
    }
    if (e.limits != nullptr) {
        for (const broken_rule &b : e.limits->broken) {
            why += (why.empty() ? "" : "; ") + b.text;
        }
    }
    return why;
}

} // namespace lot
