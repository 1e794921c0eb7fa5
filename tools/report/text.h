// The inspect report for people, one judged dump; the library's log lines as the
// device's log viewer shows them.
#ifndef ZORBEL_OTP_REPORT_TEXT_H
#define ZORBEL_OTP_REPORT_TEXT_H

#include <string>

#include "device/state.h"
#include "report/piece.h"
#include "run/judged.h"

namespace report {

// The report, the device's state after the run put in: the export and the two
// status properties, before the line of what the run published.
std::string text_report(const run::judged_dump &d, const device::state &device);
// The same with a hole for the device's lines (report_lines, or report_lines_html for a
// page, the whole text then escaped).
piece text_report_piece(const run::judged_dump &d, device_part lines = device_part::report_lines);
// "Export: ..." and the two "Property ..." lines.
std::string device_lines(const device::state &device);
// The run must have kept its log.
std::string log_lines(const run::judged_dump &d);
// One line as the device's log viewer shows it: "E/zorbel: text".
std::string logcat_line(int prio, const std::string &tag, const std::string &text);

} // namespace report

#endif
