// The loop over a lot: read, restore, run, judge, write, forget.
#include "lot_run.h"

#include <fstream>
#include <iostream>
#include <memory>
#include <optional>

#include "commands.h"
#include "device_files.h"
#include "device_folder.h"
#include "device_lock.h"
#include "host_run.h"
#include "input_error.h"
#include "inspection.h"
#include "lot_inputs.h"
#include "progress.h"

namespace lot {
namespace {

using nlohmann::json;

// Judges each input of a lot with one loaded library, writes its row and line, and hands it to the
// caller before the next is read. An unreadable dump becomes an error row and the loop goes on,
// while an output that cannot be opened or written throws input_error. An empty output path gives
// a null stream, which the later steps take as not wanted. Each dump goes through either a full
// run with a description or a lean run that keeps less.
std::unique_ptr<std::ofstream> open_output(const std::string &path)
{
    if (path.empty()) {
        return nullptr;
    }
    auto out = std::make_unique<std::ofstream>(path, std::ios::binary | std::ios::trunc);
    if (!*out) {
        throw tool::input_error(path + ": cannot write");
    }
    return out;
}

// Flushes first, because a write that fails on buffered bytes shows in the stream state only then.
void check_written(const std::unique_ptr<std::ofstream> &out, const std::string &path)
{
    if (out) {
        out->flush();
        if (!*out) {
            throw tool::input_error(path + ": cannot write");
        }
    }
}

} // namespace

lot_result run_lot(const lot_settings &s, const input_list &inputs,
                   const std::function<void(const judged_dump &)> &each)
{
    const std::string library = s.library.empty() ? host::default_library_path() : s.library;
    host::calibration_library lib(library);
    // Taken before the root is prepared and held until return, so the runs and the final property
    // files fall under it as well.
    const device::root_lock lock(s.device_root);
    try {
        hostemu::prepare_device_root(s.device_root);
    } catch (const std::runtime_error &e) {
        throw tool::input_error(e.what());
    }
    const std::unique_ptr<std::ofstream> csv = open_output(s.csv);
    const std::unique_ptr<std::ofstream> jsonl = open_output(s.jsonl);
    if (csv) {
        *csv << csv_header();
    }

    // A JSON line is made from the description, so asking for the file forces the full run.
    const bool describe = s.describe || jsonl;
    lot_result result;
    result.inputs = inputs.size();
    // Lives outside the loop so that formats classified for one dump are remembered for the next.
    format_judge judge;
    host::lean_run lean;
    device::property_store properties(s.device_root);
    progress shown(stderr, inputs.size(), !s.quiet);
    for (size_t i = 0; i < inputs.size(); ++i) {
        judged_dump d;
        d.total = inputs.size();
        const std::string path = inputs.path(i);
        // The row and d only point at locals of this iteration, so each must copy whatever it
        // wants to keep.
        d.row.path = path;
        std::string error(inputs.error(i));
        std::optional<host::dump_file> dump;
        if (error.empty()) {
            try {
                dump = host::read_dump(path);
            } catch (const tool::input_error &e) {
                error = e.what();
            }
        }
        module_values values;
        limits::outcome checked;
        json described;
        host::run_result run;
        if (!dump) {
            d.row.input_error = error;
            shown.clear();
            std::cerr << tool::TOOL_NAME << ": " << error << "\n";
        } else {
            d.row.size = dump->bytes.size();
            // In sequence, the state one dump leaves behind is carried into the next.
            if (!s.sequence) {
                lib.restore_fresh_state();
            }
            if (describe) {
                run = lib.run(*dump);
                // Must come before the description, which reads the device state back from the
                // root.
                device::persist_properties(run, s.device_root);
                described = inspection::describe(run, device::read_device_state(s.device_root));
                values = module_values_of(run.image, *run.record, verdicts_of(described),
                                          run.properties_set);
                d.described = &described;
                d.record = run.record.get();
            } else {
                lib.run_lean(*dump, lean);
                // The lean path only collects properties here; their files are written once, after
                // the loop.
                properties.keep(lean.properties_set);
                values =
                    module_values_of(lean.image, *lean.record,
                                     judge.judge(lean.image, lean.formats), lean.properties_set);
                d.record = lean.record.get();
            }
            d.row.values = &values;
            if (s.limits != nullptr) {
                checked = limits::check(*s.limits, values);
                d.row.limits = &checked;
            }
        }
        if (csv) {
            *csv << csv_row(d.row);
        }
        if (jsonl) {
            // JSON lines imply a full run, so a missing description here means an input error.
            json line = d.described != nullptr ? described : input_error_json(d.row);
            if (d.row.limits != nullptr) {
                line["limits"] = limits::outcome_json(checked);
            }
            // A file name need not be UTF-8; its stray bytes become U+FFFD rather than
            // stopping the lot.
            *jsonl << line.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
        }
        result.totals.add(d.row);
        each(d);
        shown.step(i + 1);
    }
    shown.clear();
    properties.write_files();
    check_written(csv, s.csv);
    check_written(jsonl, s.jsonl);
    // An input error outranks a failed module when the lot has both.
    result.exit_status = result.totals.any_input_error() ? tool::EXIT_INPUT_ERROR
                         : result.totals.any_failed()    ? tool::EXIT_FAILED
                                                         : tool::EXIT_OK;
    return result;
}

} // namespace lot
