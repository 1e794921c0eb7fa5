// Filling a piece's holes.
#include "report/piece.h"

#include "report/html.h"
#include "report/json.h"
#include "report/text.h"

namespace report {

void append_filled(std::string &out, const piece &p, const device::state &device)
{
    size_t at = 0;
    for (const auto &[offset, part] : p.holes) {
        out.append(p.text, at, offset - at);
        at = offset;
        switch (part) {
        case device_part::report_lines:
            out += device_lines(device);
            break;
        case device_part::report_lines_html:
            out += escaped_html(device_lines(device));
            break;
        default:
            append_device_json(out, part, device);
            break;
        }
    }
    out.append(p.text, at, std::string::npos);
}

std::string filled(const piece &p, const device::state &device)
{
    std::string out;
    append_filled(out, p, device);
    return out;
}

} // namespace report
