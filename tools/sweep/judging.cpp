// Read, run, judge, check, render, count.
#include "sweep/judging.h"

#include <algorithm>
#include <optional>

#include "cli/errors.h"

namespace sweep {

dump_judging::dump_judging(const request &r, const std::string &library, int device_root_fd,
                           const std::vector<std::unique_ptr<sink_writer>> &writers)
    : request_(r), writers_(writers),
      keep_log_(std::ranges::any_of(writers, [](const auto &w) { return w->needs_log(); })),
      runner_(run::open_runner({library, device_root_fd, r.options.arm_host}))
{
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
    if (error.empty()) {
        try {
            files::read_dump(path_, dump_,
                             in.found_in_walk ? files::dump_origin::walked
                                              : files::dump_origin::named_input);
        } catch (const cli::input_error &e) {
            error = e.what();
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
