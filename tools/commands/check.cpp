// check: runs the library on a lot and checks each module's decoded values against the
// rules of a limits file; one line per dump, then the lot's summary.
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "cli/options.h"
#include "commands/table.h"
#include "device/root.h"
#include "files/output.h"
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
    std::string device_root = device::DEFAULT_ROOT;
    std::string html;
    std::string group_by = lot::GROUP_BY_DEFAULT;
};

// "path: pass", or "path: fail: " and what failed: the published status, the rules.
std::string verdict_line(const lot::entry &e)
{
    const std::string why = lot::failure_reasons(*e.judged, true);
    return std::string(e.path) + (why.empty() ? ": pass\n" : ": fail: " + why + "\n");
}

int check(const check_options &o)
{
    const lot::limit_set limit_set = lot::read_limits(o.limits_file);
    if (!o.html.empty()) {
        files::check_place(o.html, "page");
    }
    cli::check_lot_options(o.lot);
    const lot::input_list inputs = lot::gather_inputs(o.lot.inputs, std::cin);
    const size_t jobs = cli::lot_jobs(o.lot, inputs.size());
    lot::outputs lot_files(o.lot.csv, o.lot.jsonl, o.lot.jsonl_full);
    const lot::page_grouping grouping = lot::grouping_named(o.group_by);
    std::optional<lot::lot_page> page;
    if (!o.html.empty()) {
        page.emplace(inputs.size(), &limit_set);
    }
    size_t mapped = 0; // failing modules whose maps this process put in points
    const bool lines = !lot_files.any();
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
                                       .device_root = o.device_root,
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
            std::cout << p.text;
        });
    std::cout << result.totals.to_text();
    if (page) {
        files::write_file(o.html, page->html(result.totals.to_text()));
        std::cout << "HTML page: " << o.html << "\n";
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
                    "drawn, and its failing modules with their maps");
    add_group_by_option(cmd, o->group_by);
    cli::library_option(cmd, o->library);
    cli::device_root_option(cmd, o->device_root);
    return [o] { return check(*o); };
}

} // namespace commands
