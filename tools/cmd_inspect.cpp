// inspect: runs the library on dumps and reports what it makes of them.
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands.h"
#include "device_files.h"
#include "device_folder.h"
#include "host_run.h"
#include "input_error.h"
#include "inspection.h"
#include "lot_page.h"
#include "lot_run.h"
#include "path_text.h"
#include "reports.h"

namespace tool {
namespace {

using nlohmann::json;

// Runs a list of dumps through the library and sends each result, as it arrives, to a printed
// report, a JSON document or a page. The flags worked out before the run decide which of these get
// a dump, and the callback given to run_lot does the sending. Totals and exit status are known
// only after the run, so the page, the document and the summary are written last. The document
// also feeds the small page, and is filled for it even when no JSON is printed.
struct inspect_options {
    std::vector<std::string> dumps;
    std::string library;
    std::string device_root = device::DEFAULT_ROOT;
    std::string html;
    std::string csv;
    std::string jsonl;
    bool sequence = false;
    bool json_output = false;
    bool log = false;
    bool quiet = false;
};

int run_inspect(const inspect_options &o)
{
    const std::string library = o.library.empty() ? host::default_library_path() : o.library;
    const std::filesystem::path root = o.device_root;
    // The page is written after the whole lot has run, so an unusable place is refused here,
    // before that work is done.
    if (!o.html.empty()) {
        const std::filesystem::path folder = std::filesystem::path(o.html).parent_path();
        // A bare name such as page.html has an empty parent path and means the current folder, so
        // there is no folder to look for.
        if (!folder.empty() && !std::filesystem::is_directory(folder)) {
            throw input_error(o.html + ": no folder " + folder.string() + " for the page");
        }
        if (std::filesystem::is_directory(o.html)) {
            throw input_error(o.html + ": is a folder, not a page");
        }
    }
    // With per-dump files the report is the lot's summary; the document and the page
    // keep every run, the rest of a lot is written out and forgotten dump by dump.
    const lot::input_list inputs = lot::gather_inputs(o.dumps, std::cin);
    const bool lot_files = !o.csv.empty() || !o.jsonl.empty();
    // Reports share standard output with the JSON document, and per-dump files replace them, so
    // either one turns them off.
    const bool reports = !o.json_output && !lot_files;
    // A large lot's page holds its distributions and failing modules, not every dump.
    std::optional<lot::lot_page> lot_page;
    if (!o.html.empty() && inputs.size() > lot::PAGE_DUMPS_MAX) {
        lot_page.emplace(inputs.size());
    }
    // The small page is built from the document, so it needs the runs even without --json. A large
    // lot's page collects its own data, and without --json the document's dump list then stays
    // empty.
    const bool keep_runs = o.json_output || (!o.html.empty() && !lot_page);
    // Descriptions are asked for only when a report or the document will use them. With --csv
    // alone, reports and keep_runs are both false, so describe is false.
    lot::lot_settings settings{.library = library,
                               .device_root = root,
                               .sequence = o.sequence,
                               .csv = o.csv,
                               .jsonl = o.jsonl,
                               .quiet = o.quiet,
                               .limits = nullptr,
                               .describe = reports || keep_runs};

    json document = {{"schema_version", JSON_SCHEMA_VERSION},
                     {"library", path_text(library)},
                     {"device_root", path_text(root.string())},
                     {"mode", o.sequence ? "sequence" : "fresh library per dump"},
                     {"dumps", json::array()},
                     {"input_errors", json::array()}};
    const lot::lot_result result = lot::run_lot(settings, inputs, [&](const lot::judged_dump &d) {
        // Comes before the early return below, so the lot page also gets the dumps that have no
        // description.
        if (lot_page) {
            lot_page->add(d);
        }
        if (d.described == nullptr) {
            // With neither a description nor values the input counts as an input error, and it is
            // listed only if the document is kept.
            if (keep_runs && d.row.values == nullptr) {
                document["input_errors"].push_back(lot::input_error_json(d.row));
            }
            return;
        }
        if (reports) {
            if (o.log) {
                std::cout << reports::log_lines(*d.described);
            }
            std::cout << reports::text_report(*d.described);
            // A blank line sets reports apart in a lot; a single dump's report ends without one.
            if (d.total > 1) {
                std::cout << "\n";
            }
        }
        if (keep_runs) {
            document["dumps"].push_back(*d.described);
        }
    });
    const int status = result.exit_status;
    // Status and totals go in before the document is handed to html_page or printed.
    document["exit_status"] = status;
    document["summary"] = result.totals.to_json();
    if (!o.html.empty()) {
        write_file(o.html, lot_page ? lot_page->html(result.totals) : reports::html_page(document));
        // With --json, standard output has to hold the document and nothing else.
        if (!o.json_output) {
            std::cout << "HTML page: " << o.html << "\n";
        }
    }
    if (o.json_output) {
        // Paths are escaped where they enter; the replacement only guards what is left.
        std::cout << document.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
    } else if (lot_files || result.inputs > 1) {
        // One dump without per-dump files has had its full report, so the summary is left out.
        std::cout << result.totals.to_text();
    }
    return status;
}

} // namespace

command add_inspect_command(CLI::App &app)
{
    // The parser writes into these members through references, so the object must outlive this
    // function; the lambda shares it.
    auto o = std::make_shared<inspect_options>();
    CLI::App *cmd = app.add_subcommand(
        "inspect", "Run the library on dumps and report what it makes of them. Exit status: 0 "
                   "when every dump publishes \"ok\", 1 otherwise, 2 for a usage or input error "
                   "(an input that cannot be read is reported and the others still run).");
    lot_options(cmd, o->dumps, o->csv, o->jsonl, o->quiet);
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
    cmd->add_option("--html", o->html,
                    "write a self-contained page: each dump's summary and heatmaps, or for a lot "
                    "of more than 20 dumps its distributions and failing modules with their maps");
    return {cmd, [o] { return run_inspect(*o); }};
}

} // namespace tool
