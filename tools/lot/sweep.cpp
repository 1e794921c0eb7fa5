// The lot in input order: the dumps as judged here or by the workers, the device's
// state folded in, the files written.
#include "lot/sweep.h"

#include <iostream>
#include <memory>
#include <optional>

#include "cli/errors.h"
#include "device/root.h"
#include "lot/jobs.h"
#include "lot/progress.h"

namespace lot {
namespace {

judging_settings judging_of(const sweep_settings &s)
{
    return {.library = s.library,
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
            state = &root.after_run(r.effect.export_opens, r.effect.export_after);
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

} // namespace

sweep_result sweep(const sweep_settings &settings, const input_list &inputs,
                   const dump_renderer &render,
                   const std::function<void(const placed_dump &)> &each)
{
    dump_judging judging(judging_of(settings), inputs, render);
    device::root root(settings.device_root);
    root.keep_export_in_memory();
    const size_t jobs = std::min(settings.jobs, inputs.size());
    std::optional<workers> pool;
    if (jobs > 1) {
        pool.emplace(jobs, inputs.size(), judging);
    }
    sweep_result result;
    result.inputs = inputs.size();
    progress shown(stderr, inputs.size(), !settings.quiet);
    placing placer{settings, root, shown, each, {}, {}};
    rendered_dump r;
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (pool) {
            pool->next(i, r);
        } else {
            judging.take(i, r);
        }
        placer.place(i, r);
        shown.step(i + 1);
    }
    shown.clear();
    result.totals = judging.totals();
    if (pool) {
        pool->finish(result.totals);
    }
    root.finish();
    if (settings.files != nullptr) {
        settings.files->finish();
    }
    result.exit_status = result.totals.any_input_error() ? cli::EXIT_INPUT_ERROR
                         : result.totals.any_failed()    ? cli::EXIT_FAILED
                                                         : cli::EXIT_OK;
    return result;
}

} // namespace lot
