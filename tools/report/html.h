// Text inside a page: escaped for HTML, and safe inside a script element.
#ifndef ZORBEL_OTP_REPORT_HTML_H
#define ZORBEL_OTP_REPORT_HTML_H

#include <string>

namespace report {

std::string escaped_html(const std::string &text);
// Inside a script element only "</" could end it early.
std::string script_safe(const std::string &text);
// "Lens shading" for "lens shading".
std::string capitalised(const std::string &text);

} // namespace report

#endif
