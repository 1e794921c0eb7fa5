// Read, run, judge, check, render, count.
#include "lot/judging.h"

#include "cli/errors.h"
#include "lot/csv.h"
#include "report/json.h"

namespace lot {

// The inputs and the renderer are held by reference, so both must outlive this object. The
// settings are copied, but their limits pointer still leads to the caller's set.
dump_judging::dump_judging(const judging_settings &settings, const input_list &inputs,
                           const dump_renderer &render)
    : settings_(settings), inputs_(inputs), render_(render),
      runner_(run::open_runner({settings.library, settings.device_root, settings.arm_host}))
{
}

bool dump_judging::own_build() const
{
    return run::library_machine(runner_->path()) == run::build_machine::own;
}

// Makes the CSV row, JSON line and page share without a run, so an input that could not be read
// still has its place in the lot's files and counts. render_.text is not called; the message stays
// in out.input_error.
void dump_judging::take_input_error(const entry &e, rendered_dump &out)
{
    out.input_error = std::string(e.input_error);
    out.effect.properties_set.clear(); // no run
    if (settings_.csv) {
        append_csv_row(out.csv, e);
    }
    if (settings_.jsonl) {
        out.jsonl.text = report::dumped(report::input_error_json(e.path, e.input_error)) + "\n";
    }
    if (render_.page) {
        render_.page(e, out);
    }
    totals_.add(e);
}

void dump_judging::take(size_t i, rendered_dump &out)
{
    out.clear();
    inputs_.path(i, path_);
    std::string error(inputs_.error(i));
    if (error.empty()) {
        try {
            // A cli::input_error here becomes this input's own result and the lot goes on; an
            // exception of another type leaves take().
            files::read_dump(path_, dump_, inputs_.found_in_walk(i));
        } catch (const cli::input_error &e) {
            error = e.what();
        }
    }
    if (!error.empty()) {
        take_input_error({path_, error, nullptr, nullptr, inputs_.size()}, out);
        return;
    }
    // In sequence, the state one dump leaves in the library is what the next one starts from.
    if (!settings_.sequence) {
        runner_->restore_fresh_state();
    }
    runner_->run(dump_, settings_.keep_log, run_);
    // Made in place: the record is large enough that a copy of it shows in a lot's time.
    const run::judged_dump judged = judge_.judge_run(dump_, run_);
    // Declared out here because the entry below points into it, as it does into judged; a renderer
    // must not keep those pointers after its call.
    std::optional<limits_outcome> limits;
    if (settings_.limits != nullptr) {
        limits = check_limits(*settings_.limits, judged);
    }
    const entry e{path_, {}, &judged, limits ? &*limits : nullptr, inputs_.size()};
    if (settings_.csv) {
        append_csv_row(out.csv, e);
    }
    if (settings_.jsonl) {
        out.jsonl = report::run_json_line(
            judged, settings_.jsonl_full ? report::FULL_DETAIL : report::json_detail{},
            limits ? nlohmann::json{{"limits", limits_json(*limits)}} : nlohmann::json());
    }
    if (render_.text) {
        render_.text(e, out.text);
    }
    if (render_.page) {
        render_.page(e, out);
    }
    totals_.add(e);
    out.effect.properties_set = run_.properties_set; // into the last dump's pairs
    out.effect.export_seen = run_.export_seen;
    out.effect.export_after = run_.export_after;
}

} // namespace lot
