// One input of a lot as it leaves the place where it was judged (this process, or a
// worker of --jobs): every text made of it, with holes for the device's state, the
// page's share of it, and what its run did to the device. The sweep puts the device's
// state in and writes the texts in the order of the inputs.
#ifndef ZORBEL_OTP_LOT_RENDERED_H
#define ZORBEL_OTP_LOT_RENDERED_H

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device_folder.h"
#include "kept_export.h"
#include "report/piece.h"

namespace lot {

// What a run did to the device: the properties it set, in order, and its opens of the
// export with what they left there.
struct device_effect {
    std::vector<std::pair<std::string, std::string>> properties_set;
    hostemu::export_seen export_seen;
    std::optional<hostemu::kept_export> export_after; // while the export is kept
};

struct rendered_dump {
    std::string input_error; // the line the tool prints for it; empty when judged
    std::string csv;         // the CSV row, an input error's too; empty without a CSV file
    report::piece jsonl;     // the JSON line; empty without a JSON lines file
    report::piece text;      // the command's text for standard output, if any
    std::string page_point;  // the page's share of the dump, if the command writes a page
    report::piece page_text; // a page of single dumps: the report in it
    device_effect effect;    // of a judged dump

    bool judged() const { return input_error.empty(); }
    // Everything but the properties' pairs, which whoever fills the dump sets: assigned
    // into, their texts' room is taken again rather than allocated for every dump.
    void clear()
    {
        input_error.clear();
        csv.clear();
        jsonl.clear();
        text.clear();
        page_point.clear();
        page_text.clear();
        effect.export_seen = {};
        effect.export_after.reset();
    }
};

} // namespace lot

#endif
