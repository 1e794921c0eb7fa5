// The inspect report for people, one judged dump; the library's log lines as the
// device's log viewer shows them.
#ifndef ZORBEL_OTP_REPORT_TEXT_H
#define ZORBEL_OTP_REPORT_TEXT_H

#include <string>

#include "run/judged.h"

namespace report {

std::string text_report(const run::judged_dump &d);
// The run must have kept its log.
std::string log_lines(const run::judged_dump &d);
// One line as the device's log viewer shows it: "E/zorbel: text".
std::string logcat_line(int prio, const std::string &tag, const std::string &text);

} // namespace report

#endif
