// What the tool makes of one host cycle: the block verdicts, the decoded values as the
// record holds them, the export file and the status properties, as one JSON value
// from which the text, JSON and HTML reports are all drawn.
#ifndef ZORBEL_OTP_INSPECTION_H
#define ZORBEL_OTP_INSPECTION_H

#include <filesystem>

#include <nlohmann/json.hpp>

#include "host_run.h"

namespace inspection {

// Keeps every persist.* property the run set as the device does: one file each.
void persist_properties(const host::run_result &run, const std::filesystem::path &root);

// Call after persist_properties: the status shown is the one stored on the device.
nlohmann::json describe(const host::run_result &run, const std::filesystem::path &root);

// "ok" when this run published ok; anything else is a failed check.
bool published_ok(const nlohmann::json &described);

// A float as its value and its bit pattern; an infinity or NaN value is a string.
nlohmann::json float_value(float f);

// One line as the device's log viewer shows it.
std::string logcat_line(int prio, const std::string &tag, const std::string &text);

} // namespace inspection

#endif
