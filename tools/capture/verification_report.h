// A verification as verify-log prints it: the report in the tool's words, with the
// first differences, or one JSON document with every one (docs/json.md lists its
// members).
#ifndef ZORBEL_OTP_CAPTURE_VERIFICATION_REPORT_H
#define ZORBEL_OTP_CAPTURE_VERIFICATION_REPORT_H

#include <string>

#include <nlohmann/json.hpp>

#include "capture/verification.h"

namespace capture {

// The inputs as the report names them (a path's bytes that are not UTF-8 escaped).
struct report_names {
    std::string dump;
    std::string capture;
    std::string library;
    std::string library_build; // the build that ran the dump: "x86-64", "32-bit ARM, ..."
};

std::string verification_text(const verification &v, const report_names &names);
nlohmann::json verification_json(const verification &v, const report_names &names);

} // namespace capture

#endif
