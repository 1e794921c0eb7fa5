// One input as it leaves the place where it was judged (this process, or a worker of
// --jobs): its shares of the run's sinks, with holes for the device's state, and what
// its run did to the device. The sweep puts the device's state in and hands the shares
// to the sinks in the order of the inputs.
#ifndef ZORBEL_OTP_SWEEP_RENDERED_H
#define ZORBEL_OTP_SWEEP_RENDERED_H

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device_folder.h"
#include "kept_export.h"
#include "sweep/sink.h"

namespace sweep {

// What a run did to the device: the properties it set, in order, and its opens of the
// export with what they left there.
struct device_effect {
    std::vector<std::pair<std::string, std::string>> properties_set;
    hostemu::export_seen export_seen;
    std::optional<hostemu::kept_export> export_after; // while the export is kept
};

// A run of inputs as a worker sends it back when no sink takes the dumps one by one:
// what the sweep still does with them in their order.
struct run_summary {
    size_t first = 0;
    size_t count = 0;
    std::vector<std::pair<size_t, std::string>> input_errors; // each input's place and line
    // The persist.* properties the run's dumps set, each with the last value set, in the
    // order first set: what the device keeps of the run.
    std::vector<std::pair<std::string, std::string>> properties_kept;
    std::vector<size_t> rows_bytes; // of each file written in place, the run's rows' size
};

struct rendered_dump {
    size_t index = 0;               // in the inputs
    std::string input_error;        // the line the tool prints for it; empty when judged
    int input_error_cause = 0;      // its errno, where one says why; 0: none
    std::vector<share> shares;      // one a sink of the run, in the run's order of its sinks
    std::vector<size_t> rows_bytes; // of each file written in place, its rows' size
    device_effect effect;           // of a judged dump

    bool judged() const { return input_error.empty(); }
    // Everything but the properties' pairs, which whoever fills the dump sets: assigned
    // into, their texts' room is taken again rather than allocated for every dump.
    void clear(size_t sinks)
    {
        input_error.clear();
        input_error_cause = 0;
        rows_bytes.clear();
        shares.resize(sinks);
        for (share &s : shares) {
            s.clear();
        }
        effect.export_seen = {};
        effect.export_after.reset();
    }
};

} // namespace sweep

#endif
