// A sweep through a lot: every input read, run (fresh library state per dump unless in
// sequence), judged, checked against the limits, written to the lot's files, handed to
// the caller and forgotten. An input that cannot be read is reported in one line and
// as an error row; the rest go on.
#ifndef ZORBEL_OTP_LOT_SWEEP_H
#define ZORBEL_OTP_LOT_SWEEP_H

#include <filesystem>
#include <functional>
#include <string>

#include "lot/entry.h"
#include "lot/inputs.h"
#include "lot/limits.h"
#include "lot/outputs.h"
#include "lot/summary.h"

namespace lot {

struct sweep_settings {
    std::string library;  // the path to load
    std::string arm_host; // the ARM host program for a 32-bit ARM library; empty: beside it
    std::filesystem::path device_root;
    bool temporary_root = false; // the run's own (device::root_folder)
    std::string export_to;       // --export: where the export is copied at the end; empty: not
    bool sequence = false;
    bool keep_log = false; // the caller needs the log lines' texts
    bool quiet = false;
    const limit_set *limits = nullptr; // null: no limits checked
    outputs *files = nullptr;          // null: none
};

struct sweep_result {
    summary totals;
    size_t inputs = 0;
    int exit_status = 0; // 2 after any input error, else 1 after any failed module, else 0
};

// Calls each for every input, in order, once its row and line are written. The first
// failure to write an output (or to copy the export) stops the sweep; the properties
// of the runs made are still written, and every failure is said on stderr, each in its
// line, before cli::already_reported ends the command with status 2.
sweep_result sweep(const sweep_settings &settings, const input_list &inputs,
                   const std::function<void(const entry &)> &each);

} // namespace lot

#endif
