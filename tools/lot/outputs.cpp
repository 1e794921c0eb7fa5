// The CSV rows and the JSON lines, in order.
#include "lot/outputs.h"

#include "lot/csv.h"

namespace lot {

// Writes each input's CSV row and JSON line to whichever of the two files is open, after a CSV
// header made once at the start.
outputs::outputs(const std::string &csv, const std::string &jsonl, bool full)
    : csv_(csv), jsonl_(jsonl), full_(full)
{
    csv_.write(csv_header());
}

void outputs::write(const std::string &row, const report::piece &line, const device::state &device)
{
    if (csv_.open()) {
        csv_.write(row);
    }
    if (jsonl_.open()) {
        // append_filled adds to the string, so the previous line must go first.
        line_.clear();
        report::append_filled(line_, line, device);
        jsonl_.write(line_);
    }
}

void outputs::finish()
{
    csv_.finish();
    jsonl_.finish();
}

} // namespace lot
