// verify-log: runs a dump through the library and checks a device's log capture
// against the lines the workstation's run logged.
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands.h"
#include "device_files.h"
#include "device_folder.h"
#include "device_lock.h"
#include "fixed_names.h"
#include "host_run.h"
#include "input_error.h"
#include "logcat_capture.h"

namespace tool {
namespace {

using nlohmann::json;

// Runs one dump through the library on the workstation and compares the lines it logs with the
// last run in a device's log capture. The dump and capture are read first, then the library is
// loaded, the device root locked and prepared, and the dump run from the fresh state. The
// comparison comes back as one JSON value, which run_verify_log completes with names and a
// verdict. That value is printed as JSON or through text, and it also decides the exit status.
constexpr size_t DIFFERENCES_SHOWN = 10;

constexpr const char SAME[] = "same EEPROM and same decisions";
constexpr const char NOT_SAME[] = "not the same: another EEPROM, or other decisions";

struct verify_log_options {
    std::string dump;
    std::string capture;
    std::string library;
    std::string device_root = device::DEFAULT_ROOT;
    bool json_output = false;
};

// Reads the comparison through a const reference, where operator[] can't add a missing key, so
// each key used here must be present. The dump, capture and verdict keys are set by
// run_verify_log, which therefore calls this last.
std::string text(const json &c)
{
    std::string out = "Capture " + c["capture"].get<std::string>() + ": " +
                      std::to_string(c["runs_in_capture"].get<size_t>()) +
                      " run(s) of the library; the last starts at line " +
                      std::to_string(c["run_starts_at_capture_line"].get<size_t>()) + ", " +
                      std::to_string(c["device_lines"].get<size_t>()) + " lines\n";
    out += "Workstation: " + c["dump"].get<std::string>() + " through the library, " +
           std::to_string(c["workstation_lines"].get<size_t>()) + " lines\n";
    out += "Lines that differ (line numbers and pointers aside): " +
           std::to_string(c["lines_differing"].get<size_t>()) + "\n";
    for (const json &d : c["first_differences"]) {
        out += "  run line " + std::to_string(d["run_line"].get<size_t>());
        // Null means the difference has no line in the capture, so there is no number to show.
        if (!d["capture_line"].is_null()) {
            out += " (capture line " + std::to_string(d["capture_line"].get<size_t>()) + ")";
        }
        out += ":\n";
        // Either side can be null where one run has no line to set against the other's. The test
        // comes first because get on a null value throws.
        out += "    device:      " +
               (d["device"].is_null() ? std::string("(no line)") : d["device"].get<std::string>()) +
               "\n";
        out += "    workstation: " +
               (d["workstation"].is_null() ? std::string("(no line)")
                                           : d["workstation"].get<std::string>()) +
               "\n";
    }
    out += "Verdict: " + c["verdict"].get<std::string>() + "\n";
    return out;
}

int run_verify_log(const verify_log_options &o)
{
    // Both inputs are checked before the run, so a bad one changes no device file.
    const host::dump_file dump = host::read_dump(o.dump);
    const std::vector<logcat::capture_line> capture = logcat::read_capture(o.capture);
    const std::string library = o.library.empty() ? host::default_library_path() : o.library;
    host::calibration_library lib(library);
    // Taken before the folder is prepared and held until the function returns, so it covers the
    // preparation, the run and the kept properties.
    const device::root_lock lock(o.device_root);
    try {
        hostemu::prepare_device_root(o.device_root);
    } catch (const std::runtime_error &e) {
        // Turned into an input_error so that a device root that can't be prepared is reported as
        // bad input.
        throw input_error(e.what());
    }
    // Puts the library in its fresh state right before the run whose lines are compared.
    lib.restore_fresh_state();
    const host::run_result run = lib.run(dump);
    device::persist_properties(run, o.device_root);

    std::vector<std::string> texts;
    for (const host::log_entry &e : run.log) {
        // The run's log can hold entries with other tags; only those with the library's tag are
        // compared, the same tag that compare_last_run is given for the capture.
        if (e.tag == hostemu::LOG_TAG) {
            texts.push_back(e.text);
        }
    }
    json c;
    try {
        // viewer_lines is applied to the workstation's texts first, so that they are matched with
        // the capture in the form a log viewer shows.
        c = logcat::compare_last_run(capture, hostemu::LOG_TAG, logcat::viewer_lines(texts),
                                     DIFFERENCES_SHOWN);
    } catch (const input_error &e) {
        // The comparison is given parsed lines and not the file's name, so the capture's path is
        // added here.
        throw input_error(o.capture + ": " + e.what());
    }
    c["schema_version"] = JSON_SCHEMA_VERSION;
    c["dump"] = o.dump;
    c["capture"] = o.capture;
    c["library"] = library;
    c["verdict"] = c["same"].get<bool>() ? SAME : NOT_SAME;
    std::cout << (o.json_output ? c.dump(2) + "\n" : text(c));
    // Two runs that differ are a result and not an error: the comparison is printed in full and
    // the status is EXIT_FAILED.
    return c["same"].get<bool>() ? EXIT_OK : EXIT_FAILED;
}

} // namespace

command add_verify_log_command(CLI::App &app)
{
    // Shared with the lambda, so the parsed values are still there when the command runs.
    auto o = std::make_shared<verify_log_options>();
    CLI::App *cmd = app.add_subcommand(
        "verify-log",
        "Run a dump through the library and compare the lines it logs with the last run of "
        "the library in a device's log capture (adb logcat -d -s zorbel, brief or threadtime "
        "format), line numbers and pointer values aside. Exit status: 0 when they are the "
        "same, 1 when not, 2 for a usage or input error.");
    cmd->add_option("DUMP", o->dump, "EEPROM dump file")->required();
    cmd->add_option("CAPTURE", o->capture, "the device's log capture, as text")->required();
    library_option(cmd, o->library);
    device_root_option(cmd, o->device_root);
    cmd->add_flag("--json", o->json_output, "print one JSON document instead of the text");
    return {cmd, [o] { return run_verify_log(*o); }};
}

} // namespace tool
