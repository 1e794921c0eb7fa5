// The loop over a lot: read, restore, run, judge, check, write, forget.
#include "lot/sweep.h"

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/errors.h"
#include "device/root.h"
#include "files/dump_file.h"
#include "files/output.h"
#include "lot/progress.h"
#include "run/judge.h"
#include "run/runner.h"

namespace lot {
namespace {

// What a sweep keeps from one dump to the next.
struct sweep_state {
    const sweep_settings &settings;
    std::unique_ptr<run::runner> library;
    device::root root;
    run::judge judge;
    run::result run;
    std::optional<files::dump_file> dump;
    std::optional<run::judged_dump> judged;
    std::string error;
};

// The input at i read, run and judged; or the reason it could not be read.
void take_input(sweep_state &s, const input_list &inputs, size_t i, const std::string &path)
{
    s.dump.reset();
    s.judged.reset();
    s.error = std::string(inputs.error(i));
    if (s.error.empty()) {
        try {
            s.dump = files::read_dump(path);
        } catch (const cli::input_error &e) {
            s.error = e.what();
        }
    }
    if (!s.dump) {
        return;
    }
    if (!s.settings.sequence) {
        s.library->restore_fresh_state();
    }
    s.library->run(*s.dump, s.settings.keep_log, s.run);
    s.root.keep(s.run.properties_set);
    s.judged = s.judge.judge_run(*s.dump, s.run, s.root.after_run(s.run.export_seen));
    if (s.settings.limits != nullptr) {
        s.judged->limits = check_limits(*s.settings.limits, *s.judged);
    }
}

// The end of a sweep, also after a failure: the export copied, the properties written.
void finish_sweep(sweep_state &s, std::vector<std::string> &failures)
{
    try {
        if (s.settings.files != nullptr) {
            s.settings.files->finish();
        }
        if (failures.empty() && !s.settings.export_to.empty()) {
            s.root.copy_export(s.settings.export_to);
        }
    } catch (const cli::input_error &e) {
        failures.emplace_back(e.what());
    }
    try {
        s.root.finish();
    } catch (const cli::input_error &e) {
        failures.emplace_back(e.what());
    }
    if (failures.empty()) {
        return;
    }
    for (const std::string &f : failures) {
        std::cerr << cli::TOOL_NAME << ": " << f << "\n";
    }
    throw cli::already_reported{cli::EXIT_INPUT_ERROR};
}

} // namespace

sweep_result sweep(const sweep_settings &settings, const input_list &inputs,
                   const std::function<void(const entry &)> &each)
{
    sweep_state s{settings,
                  run::open_runner({settings.library, settings.device_root, settings.arm_host}),
                  device::root(settings.device_root, settings.temporary_root),
                  {},
                  {},
                  {},
                  {},
                  {}};
    sweep_result result;
    result.inputs = inputs.size();
    progress shown(stderr, inputs.size(), !settings.quiet);
    std::vector<std::string> failures;
    try {
        for (size_t i = 0; i < inputs.size(); ++i) {
            const std::string path = inputs.path(i);
            take_input(s, inputs, i, path);
            const entry e{path, s.judged ? std::string_view() : std::string_view(s.error),
                          s.judged ? &*s.judged : nullptr, inputs.size()};
            if (!s.judged) {
                shown.clear();
                std::cerr << cli::TOOL_NAME << ": " << s.error << "\n";
            }
            if (settings.files != nullptr) {
                settings.files->write(e);
            }
            result.totals.add(e);
            each(e);
            shown.step(i + 1);
        }
    } catch (const files::write_error &e) {
        failures.emplace_back(e.what());
    }
    shown.clear();
    finish_sweep(s, failures);
    result.exit_status = result.totals.any_input_error() ? cli::EXIT_INPUT_ERROR
                         : result.totals.any_failed()    ? cli::EXIT_FAILED
                                                         : cli::EXIT_OK;
    return result;
}

} // namespace lot
