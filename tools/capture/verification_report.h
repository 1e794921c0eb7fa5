// A verification as verify-log prints it: the report in the tool's words, with the
// first differences, or one JSON document with every one (docs/json.md lists its
// members); and with --all-runs, the report's head, one line a run as each is checked,
// and its end, or the same as one JSON document written a run at a time.
#ifndef ZORBEL_OTP_CAPTURE_VERIFICATION_REPORT_H
#define ZORBEL_OTP_CAPTURE_VERIFICATION_REPORT_H

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "capture/verification.h"

namespace capture {

// The inputs as the report names them (a path's bytes that are not UTF-8 escaped).
struct report_names {
    std::string dump;
    std::string capture;
    std::string library;
    std::string library_build;      // the build that ran the dump: "x86-64", "32-bit ARM, ..."
    std::vector<std::string> after; // the dumps replayed before it (--after)
};

std::string verification_text(const verification &v, const report_names &names);

// Where a document's text goes, a piece at a time.
using text_sink_function = std::function<void(std::string_view)>;

// The JSON document, its members but the runs and the differences as one object, then
// those two arrays an element at a time, so that the document is never held whole.
void write_verification_json(const verification &v, const report_names &names, int exit_status,
                             const text_sink_function &write);

// What every run checked in turn came to.
struct all_runs_tally {
    size_t checked = 0;
    size_t same = 0;
    std::vector<size_t> not_same; // run indices
    std::vector<size_t> incomplete;
    verdict worst = verdict::same;

    void add(const run_check &c);
};

std::string all_runs_head_text(const capture_info &capture, const capture_runs &runs,
                               const report_names &names);
std::string run_check_text(const run_check &c);
std::string all_runs_end_text(const all_runs_tally &t);

// The document's text up to its checked runs, one checked run (the first, or one after
// another), and the rest.
std::string all_runs_json_head(const capture_info &capture, const capture_runs &runs,
                               const report_names &names);
std::string run_check_json_text(const run_check &c, bool first);
std::string all_runs_json_end(const all_runs_tally &t, int exit_status);

} // namespace capture

#endif
