// Two runs of one dump compared, each by another build of the library: what the host
// lent (the EEPROM read), every part of the record in the device's layout, the log's
// lines, the properties set and the export file (as the emulated host saw the run's open
// and writes, and as the device shows the file after it), each difference named where
// it lies with the value each build left there.
#ifndef ZORBEL_OTP_RUN_COMPARISON_H
#define ZORBEL_OTP_RUN_COMPARISON_H

#include <string>
#include <vector>

#include "device/state.h"
#include "run/library.h"

namespace run {

enum class difference_kind { read, record, log, property, export_file };

struct difference {
    difference_kind kind;
    std::string where;  // "awb_gr_over_gb (bytes 408..411)", "line 3", ...
    std::string first;  // what the first build left there
    std::string second; // what the second build left there
};

struct comparison {
    std::vector<difference> differences; // the read's, the record's, the log's, ...
    bool same() const { return differences.empty(); }
};

// The export as the device root showed it after each build's run (device::root's
// after_run): both runs write beneath one root, one after the other.
struct export_states {
    device::export_state first;
    device::export_state second;
};

// Both runs must have kept their log's texts and their export files' bytes.
comparison compare_runs(const result &first, const result &second,
                        const export_states &exports = {});

} // namespace run

#endif
