// check: runs the library on a lot and checks each module's decoded values against the
// rules of a limits file; one line per dump, then the lot's summary.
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
#include "lot/limits.h"
#include "lot/page.h"
#include "lot/sweep.h"
#include "lot/verdict.h"
#include "run/library.h"

namespace commands {
namespace {

struct check_options {
    cli::lot_options lot;
    std::string limits_file;
    std::string library;
    std::string arm_host;
    std::string compare_library;
    std::string device_root; // empty: a temporary one
    std::string export_to;
    std::string html;
    std::string group_by = lot::GROUP_BY_DEFAULT;
};

// "path: pass", or "path: fail: " and what failed: the published status, the rules.
std::string verdict_line(const lot::entry &e)
{
    const std::string why = lot::failure_reasons(*e.judged, true);
    return files::shown_name(std::string(e.path)) +
           (why.empty() ? ": pass\n" : ": fail: " + why + "\n");
}

int check(const check_options &o)
{
    const bool text_out = cli::standard_output_option({{"--csv", o.lot.csv},
                                                       {"--jsonl", o.lot.jsonl},
                                                       {"--html", o.html},
                                                       {"--export", o.export_to}}) == nullptr;
    const lot::limit_set limit_set = lot::read_limits(o.limits_file);
    if (!o.compare_library.empty()) {
        return lot::print_build_comparison(
            {run::library_path(o.library), o.compare_library, o.arm_host, o.device_root,
             o.lot.sequence, o.lot.quiet},
            lot::gather_inputs(o.lot.inputs, {o.lot.null_separated, o.lot.globs}, std::cin));
    }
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
    const lot::page_grouping grouping = lot::grouping_named(o.group_by);
    std::optional<lot::lot_page> page;
    if (!o.html.empty()) {
        page.emplace(inputs.size(), &limit_set);
    }
    const device::root_folder root(o.device_root);
    lot::map_counts mapped; // failing modules whose maps this process put in points
    const bool lines = text_out && !lot_files.any();
    const lot::dump_renderer renderer{
        .text =
            [&](const lot::entry &e, report::piece &t) {
                if (lines) {
                    t.text = verdict_line(e);
                }
            },
        .page = o.html.empty()
                    ? std::function<void(const lot::entry &, lot::rendered_dump &)>()
                    : [&](const lot::entry &e,
                          lot::rendered_dump
                              &r) { r.page_point = lot::lot_page::point(e, grouping, mapped); }};
    const lot::sweep_settings settings{.library = run::library_path(o.library),
                                       .arm_host = o.arm_host,
                                       .device_root = root.path(),
                                       .temporary_root = root.temporary(),
                                       .export_to = o.export_to,
                                       .sequence = o.lot.sequence,
                                       .keep_log = lot_files.full_lines(),
                                       .quiet = o.lot.quiet,
                                       .limits = &limit_set,
                                       .files = &lot_files,
                                       .jobs = jobs};
    const lot::sweep_result result =
        lot::sweep(settings, inputs, renderer, [&](const lot::placed_dump &p) {
            if (page) {
                page->add(p.page_point);
            }
            files::print(p.text);
        });
    if (page) {
        files::write_file(o.html, page->html(result.totals.to_text()));
    }
    if (text_out) {
        files::print(result.totals.to_text());
        files::print(page ? "HTML page: " + files::shown_name(o.html) + "\n" : std::string());
    }
    return result.exit_status;
}

} // namespace

executor add_check(CLI::App *cmd)
{
    auto o = std::make_shared<check_options>();
    cmd->add_option("--limits", o->limits_file,
                    "the limits file (JSON): named rules on the decoded values")
        ->required();
    cli::add_lot_options(cmd, o->lot);
    cmd->add_option("--html", o->html,
                    "write a self-contained page of the lot: its distributions with the limits "
                    "drawn, and its failing modules with their maps (- for standard output)");
    add_group_by_option(cmd, o->group_by);
    cli::library_option(cmd, o->library);
    cli::arm_host_option(cmd, o->arm_host);
    cli::device_root_option(cmd, o->device_root);
    cli::export_option(cmd, o->export_to);
    cli::compare_library_option(cmd, o->compare_library,
                                {"--export", "--html", "--csv", "--jsonl", "--jsonl-full"});
    return [o] { return check(*o); };
}

} // namespace commands
