// The CSV row and the JSON line of an input.
#include "lot/outputs.h"

#include "lot/csv.h"
#include "report/json.h"

namespace lot {

outputs::outputs(const std::string &csv, const std::string &jsonl, bool full)
    : csv_(csv), jsonl_(jsonl), full_(full)
{
    csv_.write(csv_header());
}

void outputs::write(const entry &e)
{
    if (csv_.open()) {
        row_.clear();
        append_csv_row(row_, e);
        csv_.write(row_);
    }
    if (!jsonl_.open()) {
        return;
    }
    const nlohmann::json line =
        e.judged != nullptr
            ? report::run_json(*e.judged, full_ ? report::FULL_DETAIL : report::json_detail{})
            : report::input_error_json(e.path, e.input_error);
    jsonl_.write(report::dumped(line) + "\n");
}

void outputs::finish()
{
    csv_.finish();
    jsonl_.finish();
}

} // namespace lot
