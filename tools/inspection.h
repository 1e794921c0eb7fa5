// What the tool makes of one host cycle: the block verdicts, the decoded values as the
// record holds them, and the device state after the run, as one JSON value from which
// the text, JSON and HTML reports are all drawn. Judging writes nothing.
#ifndef ZORBEL_OTP_INSPECTION_H
#define ZORBEL_OTP_INSPECTION_H

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "device_files.h"
#include "host_run.h"

namespace inspection {

nlohmann::json describe(const host::run_result &run, const device::device_state &device);

// "ok" when this run published ok; anything else is a failed check.
bool published_ok(const nlohmann::json &described);

// A 13 x 17 mesh as its smallest, largest, mean and centre cell, and every cell.
nlohmann::json mesh_summary(const std::vector<double> &cells);

// A float as its value and its bit pattern; an infinity or NaN value is a string.
nlohmann::json float_value(float f);

// One line as the device's log viewer shows it.
std::string logcat_line(int prio, const std::string &tag, const std::string &text);

} // namespace inspection

#endif
