// A lot's per-dump files, each written as a dump is judged: one CSV row or one JSON line
// per input, in the order of the inputs.
#ifndef ZORBEL_OTP_LOT_OUTPUTS_H
#define ZORBEL_OTP_LOT_OUTPUTS_H

#include <string>

#include "files/output.h"
#include "lot/entry.h"

namespace lot {

class outputs {
  public:
    // No file for an empty path. JSON lines carry the values, verdicts, limits and device
    // state; with full also the log lines and every cell.
    outputs(const std::string &csv, const std::string &jsonl, bool full);
    bool any() const { return csv_.open() || jsonl_.open(); }
    bool full_lines() const { return jsonl_.open() && full_; }
    void write(const entry &e);
    // cli::input_error names a file that could not be written.
    void finish();

  private:
    files::output_file csv_;
    files::output_file jsonl_;
    bool full_;
    std::string row_; // the row being made, its buffer kept from one dump to the next
};

} // namespace lot

#endif
