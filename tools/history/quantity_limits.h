// The limits of a limits file, as the capability view takes them: each
// rule that bounds a number gives its quantity and the bounds.
#ifndef ZORBEL_OTP_HISTORY_QUANTITY_LIMITS_H
#define ZORBEL_OTP_HISTORY_QUANTITY_LIMITS_H

#include <vector>

#include "history/views.h"
#include "lot/limits.h"

namespace history {

// In the order of the rules. A range gives its ends; a figure's "at most" its upper end;
// a golden percentage its quantity within -N..N per cent; the gain range its ends for
// the smallest and the largest cell of each gain map. Rules that bound no number (ids,
// dates, sizes, required blocks, macro above infinity) give none, and neither does a
// rule on a column the history lacks.
std::vector<quantity_limits> quantity_limits_of(const history_db &db, const lot::limit_set &limits);

} // namespace history

#endif
