// The loop over a lot with two builds: read, run on both, compare, forget.
#include "sweep/comparison.h"

#include <iostream>
#include <memory>
#include <optional>
#include <tuple>

#include "cli/counted.h"
#include "cli/errors.h"
#include "device/root.h"
#include "device/root_folder.h"
#include "files/dump_file.h"
#include "files/output.h"
#include "files/path_text.h"
#include "run/library.h"
#include "sweep/progress.h"
#include "sweep/walk.h"
#include "report/comparison_text.h"
#include "run/elf_header.h"
#include "run/runner.h"

namespace sweep {
namespace {

// Each run keeps what the comparison looks at: the log's texts, the export's bytes.
std::unique_ptr<run::runner> comparing_runner(const std::string &library, const cli::run_options &o,
                                              const device::root_folder &folder)
{
    std::unique_ptr<run::runner> r = run::open_runner({library, folder.fd(), o.arm_host});
    r->keep_export(true);
    return r;
}

struct comparison_state {
    const cli::run_options &options;
    std::unique_ptr<run::runner> first;
    std::unique_ptr<run::runner> second;
    device::root root;
    run::result first_run;
    run::result second_run;
};

// The dump at i compared; or the reason it could not be read, in error.
std::optional<run::comparison> compare_input(comparison_state &s, const input_list &inputs,
                                             size_t i, std::string &error)
{
    error = std::string(inputs.error(i));
    std::optional<files::dump_file> dump;
    if (error.empty()) {
        try {
            dump = files::read_dump(inputs.path(i), inputs.found_in_walk(i)
                                                        ? files::dump_origin::walked
                                                        : files::dump_origin::named_input);
        } catch (const cli::input_error &e) {
            error = e.what();
        }
    }
    if (!dump) {
        return std::nullopt;
    }
    run::export_states exports;
    for (const auto &[runner, out, exported] :
         {std::tuple{s.first.get(), &s.first_run, &exports.first},
          std::tuple{s.second.get(), &s.second_run, &exports.second}}) {
        if (!s.options.sequence) {
            runner->restore_fresh_state();
        }
        runner->run(*dump, true, *out);
        *exported = s.root.after_run(out->export_seen).exported;
    }
    s.root.keep(s.first_run.properties_set);
    return run::compare_runs(s.first_run, s.second_run, exports);
}

std::string named(const run::runner &r)
{
    return files::shown_name(r.path()) + " (" + r.build() + ")";
}

} // namespace

int comparison_totals::exit_status() const
{
    return input_errors > 0 ? cli::EXIT_INPUT_ERROR : differ > 0 ? cli::EXIT_FAILED : cli::EXIT_OK;
}

std::string comparison_totals::to_text() const
{
    return "Compared: " + cli::counted(dumps, "dump", "dumps") + ", " + std::to_string(same) +
           " the same, " + std::to_string(differ) + " differ, " +
           cli::counted(input_errors, "input error", "input errors") + "\nBuilds: " + first +
           " against " + second + "\n";
}

comparison_totals compare_builds(const cli::run_options &o, const input_list &inputs,
                                 const std::function<void(const comparison_entry &)> &each)
{
    const std::string library = run::library_path(o.library);
    if (run::library_machine(library) == run::build_machine::own &&
        run::library_machine(o.compare_library) == run::build_machine::own) {
        throw cli::input_error(o.compare_library + ": both libraries are " + run::OWN_BUILD_NAME +
                               " builds, and the tool holds one of them; compare an " +
                               run::OWN_BUILD_NAME +
                               " build with a 32-bit ARM one, or two "
                               "32-bit ARM builds");
    }
    const device::root_folder folder(o.device_root);
    comparison_state s{o,
                       comparing_runner(library, o, folder),
                       comparing_runner(o.compare_library, o, folder),
                       device::root(folder),
                       {},
                       {}};
    comparison_totals totals;
    totals.first = named(*s.first);
    totals.second = named(*s.second);
    progress shown(stderr, !o.quiet);
    std::string error;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string path = inputs.path(i);
        const std::optional<run::comparison> c = compare_input(s, inputs, i, error);
        ++totals.dumps;
        if (!c) {
            ++totals.input_errors;
            shown.clear();
            std::cerr << cli::TOOL_NAME << ": " << error << "\n";
        } else {
            ++(c->same() ? totals.same : totals.differ);
        }
        each({path, c ? std::string_view() : std::string_view(error), c ? &*c : nullptr});
        shown.step(i + 1, inputs.size());
    }
    shown.clear();
    s.root.finish();
    return totals;
}

int print_build_comparison(const cli::run_options &o)
{
    input_walk walk(o.inputs, {o.null_separated, o.globs}, std::cin);
    walk.to_end();
    const comparison_totals totals =
        compare_builds(o, walk.inputs(), [&](const comparison_entry &e) {
            if (e.compared != nullptr) {
                files::print(
                    report::comparison_text(files::shown_name(std::string(e.path)), *e.compared));
            }
        });
    files::print(totals.to_text());
    return totals.exit_status();
}

} // namespace sweep
