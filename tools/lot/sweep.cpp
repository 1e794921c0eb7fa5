// The loop over a lot: read, restore, run, judge, check, write, forget.
#include "lot/sweep.h"

#include <iostream>
#include <optional>

#include "cli/errors.h"
#include "device/root.h"
#include "files/dump_file.h"
#include "lot/progress.h"
#include "run/judge.h"
#include "run/library.h"

namespace lot {
namespace {

// What a sweep keeps from one dump to the next.
struct sweep_state {
    const sweep_settings &settings;
    run::library library;
    device::root root;
    run::judge judge;
    run::result run;
    files::dump_file dump; // its buffers taken again for each dump
    bool dump_read = false;
    std::optional<run::judged_dump> judged;
    std::string error;
};

// The input at i read, run and judged; or the reason it could not be read.
void take_input(sweep_state &s, const input_list &inputs, size_t i, const std::string &path)
{
    s.dump_read = false;
    s.judged.reset();
    s.error = std::string(inputs.error(i));
    if (s.error.empty()) {
        try {
            files::read_dump(path, s.dump);
            s.dump_read = true;
        } catch (const cli::input_error &e) {
            s.error = e.what();
        }
    }
    if (!s.dump_read) {
        return;
    }
    if (!s.settings.sequence) {
        s.library.restore_fresh_state();
    }
    s.library.run(s.dump, s.settings.keep_log, s.run);
    s.root.keep(s.run.properties_set);
    s.judged =
        s.judge.judge_run(s.dump, s.run, s.root.after_run(s.run.export_opens, s.run.export_after));
    if (s.settings.limits != nullptr) {
        s.judged->limits = check_limits(*s.settings.limits, *s.judged);
    }
}

} // namespace

sweep_result sweep(const sweep_settings &settings, const input_list &inputs,
                   const std::function<void(const entry &)> &each)
{
    sweep_state s{settings,
                  run::library(settings.library),
                  device::root(settings.device_root),
                  {},
                  {},
                  {},
                  false,
                  {},
                  {}};
    s.root.keep_export_in_memory();
    sweep_result result;
    result.inputs = inputs.size();
    progress shown(stderr, inputs.size(), !settings.quiet);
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
    shown.clear();
    s.root.finish();
    if (settings.files != nullptr) {
        settings.files->finish();
    }
    result.exit_status = result.totals.any_input_error() ? cli::EXIT_INPUT_ERROR
                         : result.totals.any_failed()    ? cli::EXIT_FAILED
                                                         : cli::EXIT_OK;
    return result;
}

} // namespace lot
