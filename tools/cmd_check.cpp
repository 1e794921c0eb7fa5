// check: runs the library on a lot and checks each module's decoded values against the
// rules of a limits file; one line per dump, then the lot's summary.
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "device_files.h"
#include "lot_limits.h"
#include "input_error.h"
#include "lot_page.h"
#include "lot_run.h"

namespace tool {
namespace {

// Runs a lot of dumps through the library, judges each against a limits file and reports the
// results as lines, a summary and optionally an HTML page. add_check_command binds the command
// line to one options object and returns the callback that hands it to run_check. That reads the
// limits, gathers the inputs and gives run_lot a function that receives each judged dump, feeding
// the page and printing its verdict_line. The summary and the page come last, as both need the
// lot's totals.
struct check_options {
    std::vector<std::string> dumps;
    std::string limits_file;
    std::string library;
    std::string device_root = device::DEFAULT_ROOT;
    std::string csv;
    std::string jsonl;
    std::string html;
    bool sequence = false;
    bool quiet = false;
};

// "path: pass", or "path: fail: " and what failed: the published status, the rules.
std::string verdict_line(const lot::dump_row &row)
{
    const std::string path(row.path);
    // A row without values has only its path and input error to show, so this must come before
    // anything reads the values or the limits.
    if (row.values == nullptr) {
        return path + ": input error: " + std::string(row.input_error) + "\n";
    }
    const lot::module_values &v = *row.values;
    std::string why;
    // An absent status fails just as any status other than "ok" does. The mask is added only when
    // it is present and not 0, as in "published fail, error mask 0x05".
    if (!v.published || *v.published != "ok") {
        why = "published " + (v.published ? *v.published : std::string("nothing"));
        if (v.error_mask && *v.error_mask != 0) {
            char mask[16];
            std::snprintf(mask, sizeof mask, "0x%02x", *v.error_mask);
            why += std::string(", error mask ") + mask;
        }
    }
    // Tested even after a bad status, so one line can give both reasons, joined by "; ". The
    // limits are dereferenced unchecked, which relies on run_check giving run_lot a limit set.
    if (!row.limits->passed()) {
        why += (why.empty() ? "" : "; ") + limits::broken_text(*row.limits);
    }
    return why.empty() ? path + ": pass\n" : path + ": fail: " + why + "\n";
}

// The limits file and the page's folder are checked before the inputs are gathered, so a mistake
// in either ends the command before a long run instead of after it.
int run_check(const check_options &o)
{
    const limits::limit_set limit_set = limits::read_limits(o.limits_file);
    if (!o.html.empty()) {
        // A bare name such as "page.html" has an empty parent and means the current folder, so
        // only a named folder is tested.
        const std::filesystem::path folder = std::filesystem::path(o.html).parent_path();
        if (!folder.empty() && !std::filesystem::is_directory(folder)) {
            throw input_error(o.html + ": no folder " + folder.string() + " for the page");
        }
    }
    const lot::input_list inputs = lot::gather_inputs(o.dumps, std::cin);
    // With a CSV or JSON lines file the rows go there, and standard output keeps only the summary
    // and the page's line.
    const bool lot_files = !o.csv.empty() || !o.jsonl.empty();
    lot::lot_page page(inputs.size());
    // The settings hold a pointer to limit_set, a local that stays alive until run_check returns
    // and so outlasts the run.
    lot::lot_settings settings{.library = o.library,
                               .device_root = o.device_root,
                               .sequence = o.sequence,
                               .csv = o.csv,
                               .jsonl = o.jsonl,
                               .quiet = o.quiet,
                               .limits = &limit_set,
                               .describe = false};
    // The page takes every dump passed in, while a verdict line is printed only for one that has
    // values.
    const lot::lot_result result = lot::run_lot(settings, inputs, [&](const lot::judged_dump &d) {
        if (!o.html.empty()) {
            page.add(d);
        }
        if (!lot_files && d.row.values != nullptr) {
            std::cout << verdict_line(d.row);
        }
    });
    std::cout << result.totals.to_text();
    // Written whatever the verdicts were; the exit status is still the lot's own.
    if (!o.html.empty()) {
        write_file(o.html, page.html(result.totals));
        std::cout << "HTML page: " << o.html << "\n";
    }
    return result.exit_status;
}

} // namespace

// The options are held by a shared pointer that the returned callback copies, because CLI11 fills
// them and the callback reads them after this function has returned.
command add_check_command(CLI::App &app)
{
    auto o = std::make_shared<check_options>();
    CLI::App *cmd = app.add_subcommand(
        "check", "Run the library on dumps and check each module's decoded values against the "
                 "rules of a limits file. Exit status: 0 when every module published \"ok\" and "
                 "kept every rule, 1 otherwise, 2 after an input error (the other inputs still "
                 "run).");
    cmd->add_option("--limits", o->limits_file,
                    "the limits file (JSON): named rules on the "
                    "decoded values")
        ->required();
    lot_options(cmd, o->dumps, o->csv, o->jsonl, o->quiet);
    cmd->add_option("--html", o->html,
                    "write a self-contained page of the lot: its distributions and its failing "
                    "modules with their maps");
    library_option(cmd, o->library);
    device_root_option(cmd, o->device_root);
    cmd->add_flag("--sequence", o->sequence,
                  "run all dumps through one loaded library (default: each dump judged by a "
                  "library in its freshly loaded state)");
    return {cmd, [o] { return run_check(*o); }};
}

} // namespace tool
