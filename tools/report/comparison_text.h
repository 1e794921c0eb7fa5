// Two builds' runs of one dump compared, as text: "path: same", or the count of the
// differences and each with what the library and the compared library left there.
#ifndef ZORBEL_OTP_REPORT_COMPARISON_TEXT_H
#define ZORBEL_OTP_REPORT_COMPARISON_TEXT_H

#include <string>
#include <string_view>

#include "run/comparison.h"

namespace report {

std::string comparison_text(std::string_view path, const run::comparison &c);

} // namespace report

#endif
