// verify-log: runs a dump through the library and checks a device's log capture
// against the lines the workstation's run logged.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "capture/logcat_capture.h"
#include "cli/errors.h"
#include "cli/options.h"
#include "commands/table.h"
#include "device/root.h"
#include "files/dump_file.h"
#include "files/path_text.h"
#include "fixed_names.h"
#include "report/json.h"
#include "run/runner.h"

namespace commands {
namespace {

using nlohmann::json;

constexpr size_t DIFFERENCES_SHOWN = 10;

constexpr const char SAME[] = "same EEPROM and same decisions";
constexpr const char NOT_SAME[] = "not the same: another EEPROM, or other decisions";

struct verify_log_options {
    std::string dump;
    std::string capture;
    std::string library;
    std::string arm_host;
    std::string device_root = device::DEFAULT_ROOT;
    bool json_output = false;
};

std::string line_text(const json &v)
{
    return v.is_null() ? std::string("(no line)") : v.get<std::string>();
}

std::string text(const json &c)
{
    std::string out = "Capture " + c["capture"].get<std::string>() + ": " +
                      std::to_string(c["runs_in_capture"].get<size_t>()) +
                      " run(s) of the library; the last starts at line " +
                      std::to_string(c["run_starts_at_capture_line"].get<size_t>()) + ", " +
                      std::to_string(c["device_lines"].get<size_t>()) + " lines\n";
    out += "Workstation: " + c["dump"].get<std::string>() + " through the library (" +
           c["library_build"].get<std::string>() + "), " +
           std::to_string(c["workstation_lines"].get<size_t>()) + " lines\n";
    out += "Lines that differ (line numbers and pointers aside): " +
           std::to_string(c["lines_differing"].get<size_t>()) + "\n";
    for (const json &d : c["first_differences"]) {
        out += "  run line " + std::to_string(d["run_line"].get<size_t>());
        if (!d["capture_line"].is_null()) {
            out += " (capture line " + std::to_string(d["capture_line"].get<size_t>()) + ")";
        }
        out += ":\n    device:      " + line_text(d["device"]) +
               "\n    workstation: " + line_text(d["workstation"]) + "\n";
    }
    return out + "Verdict: " + c["verdict"].get<std::string>() + "\n";
}

// The lines the library logged under its tag, one run of the dump; the build that ran.
std::vector<std::string> workstation_lines(const verify_log_options &o,
                                           const files::dump_file &dump, std::string &library,
                                           std::string &build)
{
    library = run::library_path(o.library);
    const std::unique_ptr<run::runner> lib = run::open_runner({library, o.device_root, o.arm_host});
    build = lib->build();
    device::root root(o.device_root);
    lib->restore_fresh_state();
    run::result r;
    lib->run(dump, true, r);
    root.keep(r.properties_set);
    root.finish();
    std::vector<std::string> texts;
    for (const run::log_entry &e : r.log) {
        if (e.tag == hostemu::LOG_TAG) {
            texts.push_back(e.text);
        }
    }
    return capture::viewer_lines(texts);
}

int verify_log(const verify_log_options &o)
{
    // Both inputs are checked before the run, so a bad one changes no device file.
    const files::dump_file dump = files::read_dump(o.dump);
    const std::vector<capture::capture_line> capture = capture::read_capture(o.capture);
    std::string library;
    std::string build;
    const std::vector<std::string> lines = workstation_lines(o, dump, library, build);
    json c;
    try {
        c = capture::compare_last_run(capture, hostemu::LOG_TAG, lines, DIFFERENCES_SHOWN);
    } catch (const cli::input_error &e) {
        throw cli::input_error(o.capture + ": " + e.what());
    }
    c["schema_version"] = report::JSON_SCHEMA_VERSION;
    c["dump"] = files::path_text(o.dump);
    c["capture"] = files::path_text(o.capture);
    c["library"] = files::path_text(library);
    c["library_build"] = build;
    c["verdict"] = c["same"].get<bool>() ? SAME : NOT_SAME;
    std::cout << (o.json_output ? report::dumped(c, 2) + "\n" : text(c));
    return c["same"].get<bool>() ? cli::EXIT_OK : cli::EXIT_FAILED;
}

} // namespace

executor add_verify_log(CLI::App *cmd)
{
    auto o = std::make_shared<verify_log_options>();
    cmd->add_option("DUMP", o->dump, "EEPROM dump file")->required();
    cmd->add_option("CAPTURE", o->capture, "the device's log capture, as text")->required();
    cli::library_option(cmd, o->library);
    cli::arm_host_option(cmd, o->arm_host);
    cli::device_root_option(cmd, o->device_root);
    cmd->add_flag("--json", o->json_output, "print one JSON document instead of the text");
    return [o] { return verify_log(*o); };
}

} // namespace commands
