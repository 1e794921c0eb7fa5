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
    std::string group_by = lot::GROUP_BY_DEFAULT;
};

// What inspect makes of each dump where it is judged: the report (after the log lines)
// or the document's element, and the page's share.
struct inspect_render {
    const inspect_options &o;
    bool reports = true; // a report per dump; else the lot's summary at the end
    bool lot_page = false;
    bool dumps_page = false;
    lot::page_grouping grouping;
    lot::map_counts mapped; // failing modules whose maps this process put in points

    void text(const lot::entry &e, report::piece &out) const
    {
        if (o.json_output) {
            out = report::run_json_element(*e.judged, report::FULL_DETAIL);
        } else if (reports) {
            out.text = o.log ? report::log_lines(*e.judged) : std::string();
            out.append(report::text_report_piece(*e.judged));
            out.text += e.total > 1 ? "\n" : "";
        }
    }
    void page(const lot::entry &e, lot::rendered_dump &out)
    {
        if (lot_page) {
            out.page_point = lot::lot_page::point(e, grouping, mapped);
        } else if (dumps_page && e.judged != nullptr) {
            out.page_point = report::dumps_page::point(*e.judged);
            out.page_text =
                report::text_report_piece(*e.judged, report::device_part::report_lines_html);
        }
    }
};

// Where each dump goes in input order: the report on standard output, the document, a page.
struct inspect_outputs {
    const lot::input_list &inputs;
    std::optional<report::inspect_document> document;
    std::optional<report::dumps_page> dumps_page; // a few dumps, each whole
    std::optional<lot::lot_page> lot_page;        // a larger lot

    void add(const lot::placed_dump &p)
    {
        if (lot_page) {
            lot_page->add(p.page_point);
        }
        if (p.device == nullptr) {
            if (document) {
                document->add_input_error(
                    report::input_error_json(inputs.path(p.index), p.input_error));
            }
            return;
        }
        if (dumps_page) {
            dumps_page->add(p.page_point, std::string(p.page_text));
        }
        if (document) {
            document->add_run(std::string(p.text));
        } else {
            files::print(p.text);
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
    cli::check_lot_options(o.lot);
    const lot::input_list inputs =
        lot::gather_inputs(o.lot.inputs, {o.lot.null_separated, o.lot.globs}, std::cin);
    const size_t jobs = cli::lot_jobs(o.lot, inputs.size());
    lot::outputs lot_files(o.lot.csv, o.lot.jsonl, o.lot.jsonl_full);
    const std::string library = run::library_path(o.library);
    const device::root_folder root(o.device_root);
    inspect_render render{o,     text_out && !lot_files.any(),    false,
                          false, lot::grouping_named(o.group_by), {}};
    inspect_outputs out{inputs, {}, {}, {}};
    if (o.json_output) {
        out.document.emplace(files::standard_output(), library, root.path().string(),
                             root.temporary(), o.lot.sequence);
    }
    if (!o.html.empty() && inputs.size() > lot::PAGE_DUMPS_MAX) {
        out.lot_page.emplace(inputs.size(), nullptr);
        render.lot_page = true;
    } else if (!o.html.empty()) {
        out.dumps_page.emplace();
        render.dumps_page = true;
    }
    const lot::dump_renderer renderer{
        .text = [&](const lot::entry &e, report::piece &t) { render.text(e, t); },
        .page = o.html.empty()
                    ? std::function<void(const lot::entry &, lot::rendered_dump &)>()
                    : [&](const lot::entry &e, lot::rendered_dump &r) { render.page(e, r); }};
    const lot::sweep_settings settings{.library = library,
                                       .arm_host = o.arm_host,
                                       .device_root = root.path(),
                                       .temporary_root = root.temporary(),
                                       .export_to = o.export_to,
                                       .sequence = o.lot.sequence,
                                       .keep_log = o.json_output || (render.reports && o.log) ||
                                                   lot_files.full_lines(),
                                       .quiet = o.lot.quiet,
                                       .limits = nullptr,
                                       .files = &lot_files,
                                       .jobs = jobs};
    const lot::sweep_result result =
        lot::sweep(settings, inputs, renderer, [&](const lot::placed_dump &p) { out.add(p); });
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
    if (!render.reports || result.inputs > 1) {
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
    add_group_by_option(cmd, o->group_by);
    cli::compare_library_option(
        cmd, o->compare_library,
        {"--export", "--json", "--log", "--html", "--csv", "--jsonl", "--jsonl-full"});
    return [o] { return inspect(*o); };
}

} // namespace commands
