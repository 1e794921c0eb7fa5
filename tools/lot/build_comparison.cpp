// The loop over a lot with two builds: read, run on both, compare, forget.
#include "lot/build_comparison.h"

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
#include "lot/progress.h"
#include "report/comparison_text.h"
#include "run/elf_header.h"
#include "run/runner.h"

namespace lot {
namespace {

// Each run keeps what the comparison looks at: the log's texts, the export's bytes.
std::unique_ptr<run::runner> comparing_runner(const std::string &library,
                                              const comparison_settings &s,
                                              const device::root_folder &folder)
{
    std::unique_ptr<run::runner> r = run::open_runner({library, folder.path(), s.arm_host});
    r->keep_export(true);
    return r;
}

// One state serves the whole lot: the two runners stay open from dump to dump, and both results
// are filled anew for each dump. settings is only referred to, so the caller's settings must
// outlive this object.
struct comparison_state {
    const comparison_settings &settings;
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
    // The caller passes the same string for every dump, so this assignment also wipes the reason
    // left by the previous one.
    error = std::string(inputs.error(i));
    std::optional<files::dump_file> dump;
    // An input that already carries an error is not read. A cli::input_error from reading becomes
    // this dump's reason and the lot goes on; other exceptions pass through and end it.
    if (error.empty()) {
        try {
            dump = files::read_dump(inputs.path(i));
        } catch (const cli::input_error &e) {
            error = e.what();
        }
    }
    if (!dump) {
        return std::nullopt;
    }
    run::export_states exports;
    // The tuples hold pointers, so the const binding still lets each pass write into the state's
    // results and into exports.
    for (const auto &[runner, out, exported] :
         {std::tuple{s.first.get(), &s.first_run, &exports.first},
          std::tuple{s.second.get(), &s.second_run, &exports.second}}) {
        // With sequence set, each build goes on from the state its own earlier dumps left behind.
        if (!s.settings.sequence) {
            runner->restore_fresh_state();
        }
        // Both builds work on the same device root folder, so the export is picked up right after
        // each run, before the other build gets its turn.
        runner->run(*dump, true, *out);
        *exported = s.root.after_run(out->export_seen).exported;
    }
    // Comes after both runs, so the second build has already run on this dump when the first
    // build's properties are kept.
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
    // dumps includes the inputs that could not be read, so the counts add up: 10 dumps may be 7
    // the same, 2 that differ and 1 input error.
    return "Compared: " + cli::counted(dumps, "dump", "dumps") + ", " + std::to_string(same) +
           " the same, " + std::to_string(differ) + " differ, " +
           cli::counted(input_errors, "input error", "input errors") + "\nBuilds: " + first +
           " against " + second + "\n";
}

comparison_totals compare_builds(const comparison_settings &settings, const input_list &inputs,
                                 const std::function<void(const comparison_entry &)> &each)
{
    // Checked before the root folder is made or a runner opened, so a refused pair sets nothing
    // up.
    if (run::library_machine(settings.library) == run::build_machine::own &&
        run::library_machine(settings.other_library) == run::build_machine::own) {
        throw cli::input_error(
            settings.other_library + ": both libraries are " + run::OWN_BUILD_NAME +
            " builds, and the tool holds one of them; compare an " + run::OWN_BUILD_NAME +
            " build with a 32-bit ARM one, or two "
            "32-bit ARM builds");
    }
    // Declared before the state, so it is destroyed after the runners and the device root that
    // were given its path.
    const device::root_folder folder(settings.device_root);
    comparison_state s{settings,
                       comparing_runner(settings.library, settings, folder),
                       comparing_runner(settings.other_library, settings, folder),
                       device::root(folder.path(), folder.temporary()),
                       {},
                       {}};
    comparison_totals totals;
    totals.first = named(*s.first);
    totals.second = named(*s.second);
    progress shown(stderr, inputs.size(), !settings.quiet);
    std::string error;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string path = inputs.path(i);
        const std::optional<run::comparison> c = compare_input(s, inputs, i, error);
        ++totals.dumps;
        if (!c) {
            ++totals.input_errors;
            // The progress display also writes to stderr, so it is cleared before the message is
            // printed.
            shown.clear();
            std::cerr << cli::TOOL_NAME << ": " << error << "\n";
        } else {
            ++(c->same() ? totals.same : totals.differ);
        }
        // The entry only points at this pass's path, error and comparison. The callback must copy
        // whatever it wants to keep after it returns.
        each({path, c ? std::string_view() : std::string_view(error), c ? &*c : nullptr});
        shown.step(i + 1);
    }
    shown.clear();
    s.root.finish();
    return totals;
}

int print_build_comparison(const comparison_settings &settings, const input_list &inputs)
{
    const comparison_totals totals =
        compare_builds(settings, inputs, [&](const comparison_entry &e) {
            // An unread dump needs nothing here, since compare_builds has already put its reason
            // on stderr.
            if (e.compared != nullptr) {
                files::print(
                    report::comparison_text(files::shown_name(std::string(e.path)), *e.compared));
            }
        });
    files::print(totals.to_text());
    return totals.exit_status();
}

} // namespace lot
