// A judged dump kept whole for a front end of the pipeline (the Python module): made
// where the dump is judged, into the records sink's share, and read back where the front
// end takes it, so that its values, its JSON and its arrays come from the tool's own
// code when asked for, not for every dump. Both ends are this very program (a worker
// of --jobs is a fork of it): fixed widths in the machine's own byte order, each text
// its length and its bytes, the judgement's plain parts as they lie in memory. First
// come the few parts a lot's loop asks of every dump (record_outcome), then the rest.
#ifndef ZORBEL_OTP_SINKS_DUMP_RECORD_H
#define ZORBEL_OTP_SINKS_DUMP_RECORD_H

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "device/state.h"
#include "files/dump_file.h"
#include "lot/entry.h"
#include "reference_layout.h"
#include "run/judged.h"
#include "run/library.h"

namespace sinks {

// What a dump came to, read without the rest of its record.
struct record_outcome {
    std::optional<std::string> published; // the status this run set; nullopt: nothing
    std::optional<uint32_t> error_mask;   // as published
    std::array<hostemu::block_verdict, hostemu::BLOCK_COUNT> verdicts{};
    std::optional<bool> passed; // published ok and broke no rule; nullopt: no limits checked
    // What the limits check found, as a JSON line holds it under "limits"; nullopt when no
    // limits were checked.
    std::optional<std::string> limits_json;
};

// The judged dump again: the dump, its run and the judgement pointing into them.
struct dump_record {
    files::dump_file dump;
    run::result run;
    run::judged_dump judged;
    std::string build;                    // the run's build name, which run.build points to
    std::optional<nlohmann::json> limits; // record_outcome's limits_json, read

    bool full = false; // the log's texts kept, and the JSON with every cell and check
};

// The record of a judged entry appended to out; full: its log's texts were kept.
void put_dump_record(std::string &out, const lot::entry &e, bool full);
// std::logic_error when data is not such a record.
record_outcome get_record_outcome(std::string_view data);
std::unique_ptr<dump_record> get_dump_record(std::string_view data);

// The dump's JSON object as a JSON line of check or inspect holds it (every cell, check
// and log line where the record is full, as inspect --json's element; the limits where
// they were checked), its holes filled from the device's state after the run.
std::string record_json(const dump_record &r, const device::state &device);

} // namespace sinks

#endif
