// The lot in input order: the dumps as judged here or by the workers, the device's
// state folded in, the files written; at the end, also after a failure, the export
// copied and the device's files written.
#include "lot/sweep.h"

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/errors.h"
#include "device/root.h"
#include "files/output.h"
#include "lot/jobs.h"
#include "lot/progress.h"
#include "run/runner.h"

namespace lot {
namespace {

judging_settings judging_of(const sweep_settings &s)
{
    return {.library = s.library,
            .arm_host = s.arm_host,
            .device_root = s.device_root,
            .sequence = s.sequence,
            .keep_log = s.keep_log,
            .limits = s.limits,
            .csv = s.files != nullptr && s.files->csv(),
            .jsonl = s.files != nullptr && s.files->jsonl(),
            .jsonl_full = s.files != nullptr && s.files->full_lines()};
}

// One rendered input in its place: reported, folded into the device, written, handed on.
struct placing {
    const sweep_settings &settings;
    device::root &root;
    progress &shown;
    const std::function<void(const placed_dump &)> &each;
    std::string text;
    std::string page_text;

    void place(size_t i, const rendered_dump &r)
    {
        const device::state *state = nullptr;
        if (!r.judged()) {
            shown.clear();
            std::cerr << cli::TOOL_NAME << ": " << r.input_error << "\n";
        } else {
            root.keep(r.effect.properties_set);
            state = &root.after_run(r.effect.export_seen, r.effect.export_after);
        }
        const device::state none;
        if (settings.files != nullptr) {
            settings.files->write(r.csv, r.jsonl, state != nullptr ? *state : none);
        }
        text.clear();
        report::append_filled(text, r.text, state != nullptr ? *state : none);
        page_text.clear();
        report::append_filled(page_text, r.page_text, state != nullptr ? *state : none);
        each({i, r.input_error, text, r.page_point, page_text, state});
    }
};

// The end of a sweep, also after a failure: the lot's files finished, the kept export
// written, the export copied, the properties written; every failure said in its order.
void finish_sweep(const sweep_settings &settings, device::root &root,
                  std::vector<std::string> &failures)
{
    try {
        if (settings.files != nullptr) {
            settings.files->finish();
        }
    } catch (const cli::input_error &e) {
        failures.emplace_back(e.what());
    }
    try {
        root.write_kept_export();
        if (failures.empty() && !settings.export_to.empty()) {
            root.copy_export(settings.export_to);
        }
    } catch (const cli::input_error &e) {
        failures.emplace_back(e.what());
    }
    try {
        root.finish();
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
                   const dump_renderer &render,
                   const std::function<void(const placed_dump &)> &each)
{
    dump_judging judging(judging_of(settings), inputs, render);
    device::root root(settings.device_root, settings.temporary_root);
    // Workers and the kept export are the tool's own build's: a 32-bit ARM build runs in
    // the emulated host the runner started, one process that writes the device's files.
    const bool own_build = judging.own_build();
    if (own_build) {
        root.keep_export_in_memory();
    }
    const size_t jobs = own_build ? std::min(settings.jobs, inputs.size()) : 1;
    std::optional<workers> pool;
    if (jobs > 1) {
        pool.emplace(jobs, inputs.size(), judging);
    }
    sweep_result result;
    result.inputs = inputs.size();
    progress shown(stderr, inputs.size(), !settings.quiet);
    placing placer{settings, root, shown, each, {}, {}};
    std::vector<std::string> failures;
    rendered_dump r;
    try {
        for (size_t i = 0; i < inputs.size(); ++i) {
            if (pool) {
                pool->next(i, r);
            } else {
                judging.take(i, r);
            }
            placer.place(i, r);
            shown.step(i + 1);
        }
    } catch (const files::write_error &e) {
        failures.emplace_back(e.what());
    }
    shown.clear();
    result.totals = judging.totals();
    if (pool && failures.empty()) {
        pool->finish(result.totals);
    }
    // After a failure the workers are stopped; the export stays as this process kept it.
    pool.reset();
    finish_sweep(settings, root, failures);
    result.exit_status = result.totals.any_input_error() ? cli::EXIT_INPUT_ERROR
                         : result.totals.any_failed()    ? cli::EXIT_FAILED
                                                         : cli::EXIT_OK;
    return result;
}

} // namespace lot
