// verify-log: runs a dump through the library and checks a device's log capture
// against the lines the workstation's run logged.
#include <memory>
#include <string>
#include <vector>

#include "capture/capture_reader.h"
#include "capture/capture_runs.h"
#include "capture/library_text.h"
#include "capture/verification.h"
#include "capture/verification_report.h"
#include "cli/errors.h"
#include "cli/options.h"
#include "commands/table.h"
#include "device/root.h"
#include "device/root_folder.h"
#include "files/dump_file.h"
#include "files/output.h"
#include "files/path_text.h"
#include "fixed_names.h"
#include "report/json.h"
#include "run/runner.h"

namespace commands {
namespace {

// Compares the lines a library run logs here with those of one run in a device capture, and turns
// the verdict into an exit status. add_verify_log binds the options to a shared struct, and the
// executor it returns passes that struct to verify_log. There the dump and the capture are read
// and the run is picked before workstation_lines executes the library under the device root's
// lock. The verification made from both sides is then printed as text or JSON.
constexpr const char DIGITS[] = "0123456789";

struct verify_log_options {
    std::string dump;
    std::string capture;
    std::string library;
    std::string arm_host;
    std::string device_root; // empty: a temporary one
    size_t run = 0;          // from 1; 0: the last
    bool json_output = false;
};

// The option's check: an error text for anything but a run number, 1 or more.
std::string run_number_error(const std::string &text)
{
    // Digits only, so a sign, a space or a fraction is refused while the option is still text:
    // "-1", "+2" and "1.5" all fail here.
    const bool digits = !text.empty() && text.find_first_not_of(DIGITS) == std::string::npos;
    // One digit other than 0 makes the number at least 1: "12" passes, "0" and "000" do not. A 0
    // in the options therefore means that --run was not given.
    if (digits && text.find_first_not_of('0') != std::string::npos) {
        // CLI11 takes an empty text from a validator as success.
        return "";
    }
    return "expected a run number, 1 or more, got " + text;
}

int exit_status(capture::verdict v)
{
    switch (v) {
    case capture::verdict::not_same:
        return cli::EXIT_FAILED;
    case capture::verdict::incomplete:
        return cli::EXIT_INCOMPLETE;
    case capture::verdict::same:
        break;
    }
    return cli::EXIT_OK;
}

// The lines the library logged under its tag, one run of the dump, as the viewer
// shows them; the build that ran.
std::vector<std::string> workstation_lines(const verify_log_options &o,
                                           const files::dump_file &dump, std::string &library,
                                           std::string &build)
{
    library = run::library_path(o.library);
    // Declared before the runner and the root, so destroyed after them: both use its path, which
    // for a temporary folder must last until they are done.
    const device::root_folder folder(o.device_root);
    const std::unique_ptr<run::runner> lib = run::open_runner({library, folder.path(), o.arm_host});
    build = lib->build();
    // The root's lock is held from here until the function returns, so another run on the same
    // folder waits until this one has written its properties.
    device::root root(folder.path(), folder.temporary());
    lib->restore_fresh_state();
    run::result r;
    lib->run(dump, true, r);
    // keep merges the persist.* properties in memory and finish writes them to their files, so
    // keep has to come first.
    root.keep(r.properties_set);
    root.finish();
    std::vector<std::string> texts;
    for (const run::log_entry &e : r.log) {
        // read_capture is given the same tag, so both sides are limited to the library's own
        // lines.
        if (e.tag == hostemu::LOG_TAG) {
            texts.push_back(e.text);
        }
    }
    return capture::shown_lines(texts);
}

capture::capture_runs runs_of(const capture::parsed_capture &c, const std::string &path)
{
    // split_runs gets no path, so its error is thrown again with the capture's name in front.
    try {
        return capture::split_runs(c);
    } catch (const cli::input_error &e) {
        throw cli::input_error(capture::capture_name(path) + ": " + e.what());
    }
}

int verify_log(const verify_log_options &o)
{
    // Both inputs, and the run asked for, are checked before the run, so that a bad
    // one changes no device file.
    const files::dump_file dump = files::read_dump(o.dump);
    const capture::parsed_capture c = capture::read_capture(o.capture, hostemu::LOG_TAG);
    capture::capture_runs runs = runs_of(c, o.capture);
    const size_t compared = capture::chosen_run(runs, o.run);
    std::string library;
    std::string build;
    const std::vector<std::string> lines = workstation_lines(o, dump, library, build);
    // runs is moved from here and must not be read afterwards; compared was worked out from it
    // earlier.
    const capture::verification v = capture::verify(c, std::move(runs), compared, lines);
    // Worked out once, so that the JSON document and the process report the same status.
    const int status = exit_status(v.result);
    const capture::report_names names{files::path_text(o.dump),
                                      files::path_text(capture::capture_name(o.capture)),
                                      files::path_text(library), build};
    if (o.json_output) {
        nlohmann::json doc = capture::verification_json(v, names);
        doc["schema_version"] = report::JSON_SCHEMA_VERSION;
        doc["exit_status"] = status;
        files::print(report::dumped(doc, 2) + "\n");
    } else {
        files::print(capture::verification_text(v, names));
    }
    return status;
}

} // namespace

executor add_verify_log(CLI::App *cmd)
{
    // CLI11 writes into these options after this function has returned, and the executor reads
    // them later still. The pointer copied into the lambda keeps them alive for both.
    auto o = std::make_shared<verify_log_options>();
    cmd->add_option("DUMP", o->dump, "EEPROM dump file")->required();
    cmd->add_option("CAPTURE", o->capture,
                    "the device's log capture, as text (UTF-8, or UTF-16 with its byte-order "
                    "mark); - for standard input")
        ->required();
    cmd->add_option("--run", o->run,
                    "compare the capture's run N (from 1) of the library; by default the last")
        ->check(CLI::Validator(run_number_error, "N"));
    cli::library_option(cmd, o->library);
    cli::arm_host_option(cmd, o->arm_host);
    cli::device_root_option(cmd, o->device_root);
    cmd->add_flag("--json", o->json_output, "print one JSON document instead of the text");
    return [o] { return verify_log(*o); };
}

} // namespace commands
