// A lot's per-dump files, written in the order of the inputs as the sweep takes them:
// one CSV row or one JSON line per input.
#ifndef ZORBEL_OTP_LOT_OUTPUTS_H
#define ZORBEL_OTP_LOT_OUTPUTS_H

#include <string>

#include "device/state.h"
#include "files/output.h"
#include "report/piece.h"

namespace lot {

class outputs {
  public:
    // No file for an empty path. JSON lines carry the values, verdicts, limits and device
    // state; with full also the log lines and every cell.
    outputs(const std::string &csv, const std::string &jsonl, bool full);
    bool any() const { return csv_.open() || jsonl_.open(); }
    bool csv() const { return csv_.open(); }
    bool jsonl() const { return jsonl_.open(); }
    bool full_lines() const { return jsonl_.open() && full_; }
    // An input's row and line as lot::dump_judging made them, the line's holes filled
    // from the device's state after its run.
    void write(const std::string &row, const report::piece &line, const device::state &device);
    // cli::input_error names a file that could not be written.
    void finish();

  private:
    files::output_file csv_;
    files::output_file jsonl_;
    bool full_;
    std::string line_; // the line being filled, its buffer kept from one dump to the next
};

} // namespace lot

#endif
