// Read, run, judge, check, render, count.
#include "sweep/judging.h"

#include <algorithm>
#include <optional>

#include "cli/errors.h"

namespace sweep {
namespace {

// The runner, or what keeps the library from running, as cli::library_error.
std::unique_ptr<run::runner> open_library(const run::runner_settings &settings)
{
    try {
        return run::open_runner(settings);
    } catch (const cli::library_error &) {
        throw;
    } catch (const cli::input_error &e) {
        throw cli::library_error(e.what(), e.cause);
    }
}

} // namespace

dump_judging::dump_judging(const request &r, const std::string &library, int device_root_fd,
                           const std::vector<std::unique_ptr<sink_writer>> &writers)
    : request_(r), writers_(writers),
      keep_log_(std::ranges::any_of(writers, [](const auto &w) { return w->needs_log(); })),
      runner_(open_library({library, device_root_fd, r.options.arm_host}))
{
    if (std::ranges::any_of(writers, [](const auto &w) { return w->needs_export(); })) {
        runner_->keep_export(true);
    }
}

bool dump_judging::own_build() const
{
    return run::library_machine(runner_->path()) == run::build_machine::own;
}

void dump_judging::render(const lot::entry &e, rendered_dump &out)
{
    for (size_t k = 0; k < writers_.size(); ++k) {
        writers_[k]->render(e, out.shares[k]);
    }
    totals_.add(e);
}

void dump_judging::take(size_t index, const input &in, rendered_dump &out)
{
    out.clear(writers_.size());
    out.index = index;
    path_.assign(in.path);
    std::string error(in.error);
    const auto &in_memory = request_.options.dumps_in_memory;
    const auto given = in_memory.find(in.path);
    if (error.empty() && given != in_memory.end()) {
        files::hold_dump_bytes(path_, given->second, dump_);
    } else if (error.empty()) {
        try {
            files::read_dump(path_, dump_,
                             in.found_in_walk ? files::dump_origin::walked
                                              : files::dump_origin::named_input);
        } catch (const cli::input_error &e) {
            error = e.what();
            out.input_error_cause = e.cause;
        }
    }
    if (!error.empty()) {
        out.input_error = error;
        out.effect.properties_set.clear(); // no run
        render({path_, out.input_error, nullptr, nullptr}, out);
        return;
    }
    if (!request_.options.sequence) {
        runner_->restore_fresh_state();
    }
    runner_->run(dump_, keep_log_, run_);
    // Made in place: the record is large enough that a copy of it shows in a lot's time.
    const run::judged_dump judged = judge_.judge_run(dump_, run_);
    std::optional<lot::limits_outcome> limits;
    if (request_.limits != nullptr) {
        limits = lot::check_limits(*request_.limits, judged);
    }
    render({path_, {}, &judged, limits ? &*limits : nullptr}, out);
    out.effect.properties_set = run_.properties_set; // into the last dump's pairs
    out.effect.export_seen = run_.export_seen;
    out.effect.export_after = run_.export_after;
}

} // namespace sweep
