// The comparison of the chosen run and its verdict.
#include "capture/verification.h"

#include <utility>

namespace capture {

std::string verdict_text(verdict v, const run_comparison &c)
{
    switch (v) {
    case verdict::not_same:
        return "not the same: another EEPROM, or other decisions";
    case verdict::incomplete:
        return "incomplete: the capture ends in " +
               (c.incomplete ? c.incomplete->last_step : std::string("the run")) +
               "; the same up to there";
    case verdict::same:
        break;
    }
    return "same EEPROM and same decisions";
}

verification verify(const parsed_capture &capture, capture_runs runs, size_t compared,
                    std::span<const std::string> workstation)
{
    verification v{&capture, std::move(runs), compared, workstation.size(), {}, verdict::same};
    // True only for the capture's last run: of 3 runs, index 2 gives 2 + 1 == 3. In an earlier
    // run, workstation lines missing at the end count as differences instead.
    const bool ends_capture = compared + 1 == v.runs.runs.size();
    v.comparison = compare_run(run_lines(capture, v.compared_run()), workstation, ends_capture);
    // Differences are looked at first: a run that differs and also stops early is not_same,
    // because incomplete promises equal lines up to the stop.
    if (!v.comparison.differences.empty()) {
        v.result = verdict::not_same;
    } else if (v.comparison.incomplete) {
        v.result = verdict::incomplete;
    }
    return v;
}

} // namespace capture
