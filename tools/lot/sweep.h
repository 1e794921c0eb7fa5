// A sweep through a lot: every input judged where it runs (in this process, or spread
// over --jobs worker processes, each with its own library) and made into its texts,
// then taken in the order of the inputs: an input that could not be read reported in
// one line, the device's state after each run kept as the device would hold it and put
// into the texts, the lot's files written, the command given its share. The device's
// files are written once, at the end, as the last dump left them.
#ifndef ZORBEL_OTP_LOT_SWEEP_H
#define ZORBEL_OTP_LOT_SWEEP_H

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "device/state.h"
#include "lot/inputs.h"
#include "lot/judging.h"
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
    size_t jobs = 1;                   // processes judging the dumps
};

// An input as the command takes it, in input order.
struct placed_dump {
    size_t index;                 // in the inputs
    std::string_view input_error; // empty when judged
    std::string_view text;        // the renderer's text, the device's state put in
    std::string_view page_point;  // the renderer's page share
    std::string_view page_text;   // its page text, the device's state put in
    const device::state *device;  // after the run; null with an input error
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
                   const dump_renderer &render,
                   const std::function<void(const placed_dump &)> &each);

} // namespace lot

#endif
