// inspect: runs the library on dumps and reports what it makes of them: a report per
// dump, one JSON document, a page, or a lot's files and summary.
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "cli/options.h"
#include "commands/table.h"
#include "device/root_folder.h"
#include "files/output.h"
#include "files/path_text.h"
#include "lot/build_comparison.h"
#include "lot/page.h"
#include "lot/sweep.h"
#include "report/json.h"
#include "report/page.h"
#include "report/text.h"
#include "run/library.h"

namespace commands {
namespace {

struct inspect_options {
    cli::lot_options lot;
    std::string library;
    std::string arm_host;
    std::string compare_library;
    std::string device_root; // empty: a temporary one
    std::string export_to;
    std::string html;
    bool json_output = false;
    bool log = false;
};

// Where each judged dump goes: the report on standard output, the document, a page.
struct inspect_outputs {
    const inspect_options &o;
    bool reports = true; // a report per dump; else the lot's summary at the end
    std::optional<report::inspect_document> document;
    std::optional<report::dumps_page> dumps_page; // a few dumps, each whole
    std::optional<lot::lot_page> lot_page;        // a larger lot

    void add(const lot::entry &e)
    {
        if (lot_page) {
            lot_page->add(e);
        }
        if (e.judged == nullptr) {
            if (document) {
                document->add_input_error(report::input_error_json(e.path, e.input_error));
            }
            return;
        }
        if (reports) {
            files::print((o.log ? report::log_lines(*e.judged) : std::string()) +
                         report::text_report(*e.judged) + (e.total > 1 ? "\n" : ""));
        }
        if (dumps_page) {
            dumps_page->add(*e.judged);
        }
        if (document) {
            document->add_run(report::run_json(*e.judged, report::FULL_DETAIL));
        }
    }
};

// The option that takes standard output instead of the reports, if any.
const char *output_instead_of_reports(const inspect_options &o)
{
    const std::string document = o.json_output ? files::STANDARD_OUTPUT : "";
    return cli::standard_output_option({{"--json", document},
                                        {"--csv", o.lot.csv},
                                        {"--jsonl", o.lot.jsonl},
                                        {"--html", o.html},
                                        {"--export", o.export_to}});
}

int inspect(const inspect_options &o)
{
    if (!o.compare_library.empty()) {
        return lot::print_build_comparison(
            {run::library_path(o.library), o.compare_library, o.arm_host, o.device_root,
             o.lot.sequence, o.lot.quiet},
            lot::gather_inputs(o.lot.inputs, {o.lot.null_separated, o.lot.globs}, std::cin));
    }
    const bool text_out = output_instead_of_reports(o) == nullptr;
    if (!o.html.empty()) {
        files::check_place(o.html, "page");
    }
    if (!o.export_to.empty()) {
        files::check_place(o.export_to, "copy of the export");
    }
    const lot::input_list inputs =
        lot::gather_inputs(o.lot.inputs, {o.lot.null_separated, o.lot.globs}, std::cin);
    lot::outputs lot_files(o.lot.csv, o.lot.jsonl, o.lot.jsonl_full);
    const std::string library = run::library_path(o.library);
    const device::root_folder root(o.device_root);
    inspect_outputs out{o, text_out && !lot_files.any(), {}, {}, {}};
    if (o.json_output) {
        out.document.emplace(files::standard_output(), library, root.path().string(),
                             root.temporary(), o.lot.sequence);
    }
    if (!o.html.empty() && inputs.size() > lot::PAGE_DUMPS_MAX) {
        out.lot_page.emplace(inputs.size());
    } else if (!o.html.empty()) {
        out.dumps_page.emplace();
    }
    const lot::sweep_settings settings{.library = library,
                                       .arm_host = o.arm_host,
                                       .device_root = root.path(),
                                       .temporary_root = root.temporary(),
                                       .export_to = o.export_to,
                                       .sequence = o.lot.sequence,
                                       .keep_log = o.json_output || (out.reports && o.log) ||
                                                   lot_files.full_lines(),
                                       .quiet = o.lot.quiet,
                                       .limits = nullptr,
                                       .files = &lot_files};
    const lot::sweep_result result =
        lot::sweep(settings, inputs, [&](const lot::entry &e) { out.add(e); });
    if (!o.html.empty()) {
        files::write_file(o.html, out.lot_page ? out.lot_page->html(result.totals.to_text())
                                               : out.dumps_page->html());
    }
    if (out.document) {
        out.document->finish(result.totals.to_json(), result.exit_status);
        return result.exit_status;
    }
    if (!text_out) {
        return result.exit_status;
    }
    if (!o.html.empty()) {
        files::print("HTML page: " + files::shown_name(o.html) + "\n");
    }
    if (!out.reports || result.inputs > 1) {
        files::print(result.totals.to_text());
    }
    return result.exit_status;
}

} // namespace

executor add_inspect(CLI::App *cmd)
{
    auto o = std::make_shared<inspect_options>();
    cli::add_lot_options(cmd, o->lot);
    cli::library_option(cmd, o->library);
    cli::arm_host_option(cmd, o->arm_host);
    cli::device_root_option(cmd, o->device_root);
    cli::export_option(cmd, o->export_to);
    cmd->add_flag("--json", o->json_output,
                  "print one JSON document for all dumps instead of the report");
    cmd->add_flag("--log", o->log,
                  "also print the library's log lines as the device's log shows them (the JSON "
                  "document always holds them)");
    cmd->add_option("--html", o->html,
                    "write a self-contained page: each dump's summary and heatmaps, or for a lot "
                    "of more than 20 dumps its distributions and failing modules with their maps "
                    "(- for standard output)");
    cli::compare_library_option(
        cmd, o->compare_library,
        {"--export", "--json", "--log", "--html", "--csv", "--jsonl", "--jsonl-full"});
    return [o] { return inspect(*o); };
}

} // namespace commands
