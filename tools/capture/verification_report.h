// A verification as verify-log prints it: the report in the tool's words, with the
// first differences, or one JSON document with every one (docs/json.md lists its
// members); and with --all-runs, the report's head, one line a run as each is checked,
// and its end, or the same as one JSON document written a run at a time.
#ifndef ZORBEL_OTP_CAPTURE_VERIFICATION_REPORT_H
#define ZORBEL_OTP_CAPTURE_VERIFICATION_REPORT_H

#include <string>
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
nlohmann::json verification_json(const verification &v, const report_names &names);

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

// The document's members before its checked runs, one checked run, and the members
// after them.
nlohmann::json all_runs_head_json(const capture_info &capture, const capture_runs &runs,
                                  const report_names &names);
nlohmann::json run_check_json(const run_check &c);
nlohmann::json all_runs_end_json(const all_runs_tally &t);

} // namespace capture

#endif
