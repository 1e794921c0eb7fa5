// Two builds of the library compared on a lot: every dump run through both, each from
// its fresh state (or each in sequence), and what the runs left compared; the lot's
// count of the dumps that differ, and the exit status that says whether the builds
// agree. The first build's properties are the ones the device root keeps.
#ifndef ZORBEL_OTP_SWEEP_COMPARISON_H
#define ZORBEL_OTP_SWEEP_COMPARISON_H

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "cli/run_options.h"
#include "run/comparison.h"
#include "sweep/inputs.h"

namespace sweep {

struct comparison_entry {
    std::string_view path;
    std::string_view input_error;              // the line the tool printed; empty when compared
    const run::comparison *compared = nullptr; // null with an input error
};

struct comparison_totals {
    size_t dumps = 0;
    size_t same = 0;
    size_t differ = 0;
    size_t input_errors = 0;
    std::string first;  // "<path> (<build>)"
    std::string second; // the same of the other build

    // 2 after an input error, else 1 when a dump differs, else 0.
    int exit_status() const;
    std::string to_text() const;
};

// The library and the one --compare-library names, each dump of the inputs run through
// both. cli::input_error when the two cannot be compared: both the tool's own machine's
// builds (one process holds only one of them), or either cannot be run.
comparison_totals compare_builds(const cli::run_options &o, const input_list &inputs,
                                 const std::function<void(const comparison_entry &)> &each);

// inspect's and check's --compare-library: each dump's comparison and the totals on
// standard output. Returns the exit status.
int print_build_comparison(const cli::run_options &o);

} // namespace sweep

#endif
