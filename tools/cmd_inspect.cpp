// inspect: runs the library on dumps and reports what it makes of them.
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands.h"
#include "device_files.h"
#include "device_folder.h"
#include "device_lock.h"
#include "host_run.h"
#include "input_error.h"
#include "inspection.h"
#include "path_text.h"
#include "reports.h"

namespace tool {
namespace {

using nlohmann::json;

struct inspect_options {
    std::vector<std::string> dumps;
    std::string library;
    std::string device_root = device::DEFAULT_ROOT;
    std::string html;
    bool sequence = false;
    bool json_output = false;
    bool log = false;
};

std::vector<host::dump_file> read_dumps(const std::vector<std::string> &paths)
{
    std::vector<host::dump_file> dumps;
    for (const std::string &p : paths) {
        dumps.push_back(host::read_dump(p));
    }
    return dumps;
}

void prepare_root(const std::filesystem::path &root)
{
    try {
        hostemu::prepare_device_root(root);
    } catch (const std::runtime_error &e) {
        throw input_error(e.what());
    }
}

int run_inspect(const inspect_options &o)
{
    // Every input is checked before the first run, so a bad one changes no device file.
    const std::vector<host::dump_file> dumps = read_dumps(o.dumps);
    const std::string library = o.library.empty() ? host::default_library_path() : o.library;
    const std::filesystem::path root = o.device_root;
    if (!o.html.empty()) {
        const std::filesystem::path folder = std::filesystem::path(o.html).parent_path();
        if (!folder.empty() && !std::filesystem::is_directory(folder)) {
            throw input_error(o.html + ": no folder " + folder.string() + " for the page");
        }
        if (std::filesystem::is_directory(o.html)) {
            throw input_error(o.html + ": is a folder, not a page");
        }
    }
    host::calibration_library lib(library);
    const device::root_lock lock(root);
    prepare_root(root);

    json document = {{"schema_version", JSON_SCHEMA_VERSION},
                     {"library", path_text(library)},
                     {"device_root", path_text(root.string())},
                     {"mode", o.sequence ? "sequence" : "fresh library per dump"},
                     {"dumps", json::array()}};
    bool all_ok = true;
    for (const host::dump_file &dump : dumps) {
        if (!o.sequence) {
            lib.restore_fresh_state();
        }
        const host::run_result run = lib.run(dump);
        device::persist_properties(run, root);
        json described = inspection::describe(run, device::read_device_state(root));
        all_ok = all_ok && inspection::published_ok(described);
        if (!o.json_output) {
            if (o.log) {
                std::cout << reports::log_lines(described);
            }
            std::cout << reports::text_report(described);
            if (dumps.size() > 1) {
                std::cout << "\n";
            }
        }
        document["dumps"].push_back(std::move(described));
    }
    const int status = all_ok ? EXIT_OK : EXIT_FAILED;
    document["exit_status"] = status;
    if (!o.html.empty()) {
        write_file(o.html, reports::html_page(document));
        if (!o.json_output) {
            std::cout << "HTML page: " << o.html << "\n";
        }
    }
    if (o.json_output) {
        // Paths are escaped where they enter; the replacement only guards what is left.
        std::cout << document.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
    }
    return status;
}

} // namespace

command add_inspect_command(CLI::App &app)
{
    auto o = std::make_shared<inspect_options>();
    CLI::App *cmd = app.add_subcommand(
        "inspect", "Run the library on dumps and report what it makes of them. Exit status: 0 "
                   "when every dump publishes \"ok\", 1 otherwise, 2 for a usage or input error.");
    cmd->add_option("DUMP", o->dumps, "EEPROM dump files")->required();
    library_option(cmd, o->library);
    device_root_option(cmd, o->device_root);
    cmd->add_flag("--sequence", o->sequence,
                  "run all dumps through one loaded library, so that the status adds up as on "
                  "a device (default: each dump judged by a library in its freshly loaded state)");
    cmd->add_flag("--json", o->json_output,
                  "print one JSON document for all dumps instead of the report");
    cmd->add_flag("--log", o->log,
                  "also print the library's log lines as the device's log shows them (the JSON "
                  "document always holds them)");
    cmd->add_option("--html", o->html, "write a self-contained page with the summary and heatmaps");
    return {cmd, [o] { return run_inspect(*o); }};
}

} // namespace tool
