// A dump's text as it is made where the dump is judged, with holes where the device's
// state after the dump goes: the report's export and property lines, the JSON's
// "export" and "status" members. That state depends on every dump before in the lot,
// so it is put in by the sweep, in the order of the inputs, whichever process judged
// the dump.
#ifndef ZORBEL_OTP_REPORT_PIECE_H
#define ZORBEL_OTP_REPORT_PIECE_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "device/state.h"

namespace report {

// What a hole holds.
enum class device_part : uint8_t {
    report_lines,         // "Export: ..." and the two "Property ..." lines
    report_lines_html,    // the same, escaped for a page
    export_json,          // the "export" member's value, as a JSON line writes it
    status_json,          // the "status" member's value
    export_json_document, // the same two as inspect's document writes them, indented
    status_json_document,
};

struct piece {
    std::string text;
    std::vector<std::pair<uint32_t, device_part>> holes; // at offsets of text, in order

    void add_hole(device_part part)
    {
        holes.emplace_back(static_cast<uint32_t>(text.size()), part);
    }
    void append(const piece &more)
    {
        for (const auto &[offset, part] : more.holes) {
            holes.emplace_back(static_cast<uint32_t>(text.size()) + offset, part);
        }
        text += more.text;
    }
    void clear()
    {
        text.clear();
        holes.clear();
    }
};

// Appends p to out with each hole filled from the device's state.
void append_filled(std::string &out, const piece &p, const device::state &device);
std::string filled(const piece &p, const device::state &device);

} // namespace report

#endif
