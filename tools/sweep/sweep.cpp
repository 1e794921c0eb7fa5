// The run in input order: the walk, the dumps judged here or by the workers, the
// device's state folded in, the shares handed to the sinks; at the end, also after a
// failure, the sinks finished, the export copied and the device's files written.
#include "sweep/sweep.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/errors.h"
#include "device/root.h"
#include "files/output.h"
#include "files/path_text.h"
#include "run/library.h"
#include "sweep/jobs.h"
#include "sweep/judging.h"
#include "sweep/progress.h"
#include "sweep/rows.h"
#include "sweep/walk.h"

namespace sweep {
namespace {

const std::string STANDARD_OUTPUT = files::STANDARD_OUTPUT;
// The last line of a run of several inputs, each an input error.
constexpr const char NO_DUMPS_JUDGED[] = "no dumps judged";
const std::string NOT_GIVEN;

// The file a sink's option names: its path, standard output for a flag that is on, or
// nothing.
const std::string &named_file(const sink_choice &c)
{
    if (c.row->takes_path) {
        return c.path;
    }
    return c.on ? STANDARD_OUTPUT : NOT_GIVEN;
}

// The outputs that may name standard output, in the table's order, then the export.
std::vector<files::named_output> named_outputs(const request &r)
{
    std::vector<files::named_output> out;
    for (const sink_choice &c : r.sinks) {
        if (c.row->option != nullptr) {
            out.push_back({c.row->option, named_file(c)});
        }
    }
    out.push_back({"--export", r.options.export_to});
    return out;
}

// A file the run writes: the option that names it, its path, and where it is.
struct output_at {
    const char *option;
    std::string path;
    files::file_place place;
};

// The files the sinks' options name, in the table's order, then the export's copy;
// standard output aside.
std::vector<output_at> output_files(const request &r)
{
    std::vector<output_at> out;
    for (const files::named_output &o : named_outputs(r)) {
        if (!o.path.empty() && !files::is_standard_output(o.path)) {
            out.push_back({o.option, o.path, files::place_of(o.path)});
        }
    }
    return out;
}

// cli::input_error when an output is the same file as another output, an input named
// (an argument or a path of the list on standard input) or the limits file: the run
// would write over it. Before any of them is opened.
void check_outputs_apart(const request &r, const std::vector<output_at> &outputs,
                         const input_walk &walk)
{
    const auto over = [](const output_at &o, const std::string &what, const std::string &path) {
        const std::string shown = files::shown_name(path);
        const std::string named = files::shown_name(o.path);
        throw cli::input_error(std::string(o.option) + " " + named + " would write over " + what +
                               shown + (shown == named ? "" : " (the same file)"));
    };
    for (size_t i = 0; i < outputs.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            if (files::same_file(outputs[i].place, outputs[j].place)) {
                throw cli::input_error(
                    std::string(outputs[j].option) + " " + files::shown_name(outputs[j].path) +
                    " and " + outputs[i].option + " " + files::shown_name(outputs[i].path) +
                    " are the same file: each output needs its own");
            }
        }
    }
    if (outputs.empty()) {
        return;
    }
    if (!r.limits_file.empty()) {
        const files::file_place limits = files::place_of(r.limits_file);
        for (const output_at &o : outputs) {
            if (files::same_file(o.place, limits)) {
                over(o, "the limits file ", r.limits_file);
            }
        }
    }
    for (const std::string_view named : walk.named()) {
        const std::string path(named);
        const files::file_place input = files::place_of(path);
        for (const output_at &o : outputs) {
            if (files::same_file(o.place, input)) {
                over(o, "the input ", path);
            }
        }
    }
}

// A sink's writer for the run, where its sink is on: named by its option, or without
// one, standard output being free.
struct writer_on {
    const sink_choice *choice;
    bool standard_output;
};

std::vector<writer_on> sinks_on(const request &r)
{
    const bool free = files::standard_output_option(named_outputs(r)) == nullptr;
    std::vector<writer_on> on;
    for (const sink_choice &c : r.sinks) {
        const std::string &file = c.row->option != nullptr ? named_file(c) : NOT_GIVEN;
        if (c.row->option == nullptr ? free : !file.empty()) {
            on.push_back({&c, c.row->option == nullptr || files::is_standard_output(file)});
        }
    }
    // Files first: what standard output ends with comes after every file is written.
    std::stable_partition(on.begin(), on.end(),
                          [](const writer_on &w) { return !w.standard_output; });
    return on;
}

// One rendered input in its place: reported, folded into the device, handed to each sink
// but those whose rows the workers write in place.
struct placing {
    const std::vector<std::unique_ptr<sink_writer>> &writers;
    const input_list &inputs;
    device::root &root;
    progress &shown;
    bool say_input_errors;
    const rows_in_place *rows = nullptr; // with workers
    std::string text;                    // a share's text filled, its room taken again

    void say(std::string_view input_error)
    {
        if (say_input_errors) {
            shown.clear();
            std::cerr << cli::TOOL_NAME << ": " << input_error << "\n";
        }
    }

    void place(const rendered_dump &r)
    {
        const device::state *state = nullptr;
        if (!r.judged()) {
            say(r.input_error);
        } else {
            root.keep(r.effect.properties_set);
            state = &root.after_run(r.effect.export_seen, r.effect.export_after);
        }
        const device::state none;
        for (size_t k = 0; k < writers.size(); ++k) {
            if (rows != nullptr && rows->takes(k)) {
                continue;
            }
            const share &s = r.shares[k];
            std::string_view filled = s.text.text;
            if (!s.text.holes.empty()) {
                text.clear();
                report::append_filled(text, s.text, state != nullptr ? *state : none);
                filled = text;
            }
            writers[k]->take({r.index, inputs, r.input_error, r.input_error_cause, filled, s.data,
                              state, inputs.size() > 1});
        }
        shown.step(r.index + 1, inputs.size());
    }

    // A run whose dumps no sink takes one by one: its input errors reported, what the
    // device keeps of it folded in.
    void place_run(const run_summary &s)
    {
        for (const auto &[index, line] : s.input_errors) {
            say(line);
        }
        root.keep(s.properties_kept);
        shown.step(s.first + s.count, inputs.size());
    }
};

// Every input judged here, once the walk is done.
void judge_here(input_walk &walk, dump_judging &judging, placing &placer)
{
    walk.to_end();
    const input_list &inputs = walk.inputs();
    std::string path;
    rendered_dump r;
    for (size_t i = 0; i < inputs.size(); ++i) {
        inputs.path(i, path);
        judging.take(i, {path, inputs.error(i), inputs.found_in_walk(i)}, r);
        placer.place(r);
    }
}

// The inputs judged by the workers, started as the inputs found call for them, the walk
// going on between the sweep's looks at what has come back; until every input is placed,
// or a write in place failed. The inputs placed.
size_t judge_in_workers(input_walk &walk, const cli::run_options &o, size_t most, workers &pool,
                        placing &placer)
{
    const input_list &inputs = walk.inputs();
    rendered_dump r;
    run_summary s;
    size_t next = 0;
    while ((next < inputs.size() || !walk.done()) && !pool.rows().failure()) {
        if (!walk.done()) {
            walk.step();
        }
        while (pool.count() < jobs_for(o, most, inputs.size())) {
            pool.start();
        }
        pool.deal(inputs, walk.done(), next);
        pool.receive(next, walk.done() && !pool.ready(next));
        while (next < inputs.size() && pool.ready(next)) {
            if (pool.one_by_one()) {
                pool.take(next, r);
                placer.place(r);
                ++next;
            } else {
                pool.take_run(next, s);
                placer.place_run(s);
                next += s.count;
            }
        }
    }
    return next;
}

// Every input judged by workers, each file of rows written in place where it can be and
// taken back at the end; a failure to write said in failures.
void judge_with_workers(input_walk &walk, const request &r, size_t most, dump_judging &judging,
                        placing &placer, lot::summary &totals, std::vector<std::string> &failures)
{
    std::optional<workers> pool;
    try {
        pool.emplace(judging, placer.writers, placer.root);
    } catch (const files::write_error &e) {
        failures.emplace_back(e.what());
        return;
    }
    placer.rows = &pool->rows();
    bool every_input_placed = false;
    try {
        every_input_placed =
            judge_in_workers(walk, r.options, most, *pool, placer) == walk.inputs().size() &&
            walk.done();
        if (every_input_placed) {
            pool->finish(totals);
        }
    } catch (const files::write_error &e) {
        failures.emplace_back(e.what());
        every_input_placed = false;
    }
    // After a failure the workers are stopped; the export stays as this process kept it.
    pool->stop();
    placer.rows = nullptr;
    try {
        pool->rows().take_back(placer.writers, every_input_placed);
    } catch (const files::write_error &e) {
        failures.emplace_back(e.what());
    }
}

// The end of a run, also after a failure: the sinks finished, the kept export written,
// the export copied, the properties written; every failure said in its order.
void finish_run(const cli::run_options &o, const std::vector<std::unique_ptr<sink_writer>> &writers,
                device::root &root, std::vector<std::string> &failures)
{
    try {
        for (const std::unique_ptr<sink_writer> &w : writers) {
            w->finish();
        }
    } catch (const cli::input_error &e) {
        failures.emplace_back(e.what());
    }
    try {
        root.write_kept_export();
        if (failures.empty() && !o.export_to.empty()) {
            root.copy_export(o.export_to);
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

// The writers of the sinks on, begun, those on files first; the walk first ended where a
// sink needs to know how many inputs there are.
std::vector<std::unique_ptr<sink_writer>> begin_writers(const request &r, input_walk &walk,
                                                        const std::string &library,
                                                        const device::root_folder &folder,
                                                        const lot::page_grouping &grouping)
{
    const std::vector<writer_on> on = sinks_on(r);
    const bool lot_files =
        std::ranges::any_of(on, [](const writer_on &w) { return w.choice->row->lot_file; });
    if (std::ranges::any_of(on, [](const writer_on &w) { return w.choice->row->needs_total; })) {
        walk.to_end();
    }
    std::vector<std::unique_ptr<sink_writer>> writers;
    writers.reserve(on.size());
    for (const writer_on &w : on) {
        writers.push_back(
            w.choice->row->begin({r, *w.choice, library, folder,
                                  walk.done() ? walk.inputs().size() : 0, lot_files, grouping}));
    }
    return writers;
}

// Every input judged and placed, here or by workers; the lot's counts. A failure to
// write said in failures.
lot::summary judge_every_input(input_walk &walk, const request &r, dump_judging &judging,
                               placing &placer, std::vector<std::string> &failures)
{
    // Workers and the kept export are the tool's own build's: a 32-bit ARM build runs in
    // the emulated host the runner started, one process that writes the device's files.
    const bool own_build = judging.own_build();
    if (own_build) {
        placer.root.keep_export_in_memory();
    }
    // Until the inputs found would take two workers, the walk goes on alone.
    size_t most = most_jobs(r.options, own_build);
    while (!walk.done() && jobs_for(r.options, most, walk.inputs().size()) < 2) {
        walk.step();
    }
    if (jobs_for(r.options, most, walk.inputs().size()) >= 2) {
        most = jobs_within_descriptors(r.options, most);
    }
    lot::summary totals;
    if (jobs_for(r.options, most, walk.inputs().size()) >= 2) {
        judge_with_workers(walk, r, most, judging, placer, totals, failures);
        return totals;
    }
    try {
        judge_here(walk, judging, placer);
    } catch (const files::write_error &e) {
        failures.emplace_back(e.what());
    }
    return judging.totals();
}

} // namespace

void check_standard_output(const request &r)
{
    (void)files::standard_output_option(named_outputs(r));
}

outcome run(const request &r)
{
    for (const sink_choice &c : r.sinks) {
        if (c.row->place != nullptr && c.row->takes_path && !c.path.empty()) {
            files::check_place(c.path, c.row->place);
        }
    }
    if (!r.options.export_to.empty()) {
        files::check_place(r.options.export_to, "copy of the export");
    }
    cli::check_run_options(r.options);
    input_walk walk(
        r.options.expand_patterns ? expanded_patterns(r.options.inputs) : r.options.inputs,
        {r.options.null_separated, r.options.globs, &r.options.dumps_in_memory}, std::cin);
    const std::vector<output_at> outputs = output_files(r);
    check_outputs_apart(r, outputs, walk);
    for (const output_at &o : outputs) {
        walk.leave_out(o.place);
    }
    const lot::page_grouping grouping = lot::grouping_named(r.options.group_by);
    const std::string library = run::library_path(r.options.library);
    const device::root_folder folder(r.options.device_root, r.options.remove_root_on_signals);
    const std::vector<std::unique_ptr<sink_writer>> writers =
        begin_writers(r, walk, library, folder, grouping);
    for (const std::unique_ptr<sink_writer> &w : writers) {
        const files::output_file *file = w->file();
        if (file != nullptr && !file->written_path().empty()) {
            walk.leave_out(files::place_of(file->written_path()));
            walk.leave_out(files::place_of(file->place())); // a link's file, named itself
        }
    }
    dump_judging judging(r, library, folder.fd(), writers);
    // A root of the run's own, judged by the tool's own build: its export kept in memory
    // and its properties written nowhere, it needs no file at all (the ARM build's host
    // writes the files itself).
    device::root root(folder, folder.temporary() && judging.own_build());
    progress shown(stderr, !r.options.quiet);
    placing placer{writers, walk.inputs(), root, shown, r.options.say_input_errors, nullptr, {}};
    std::vector<std::string> failures;
    outcome result;
    result.totals = judge_every_input(walk, r, judging, placer, failures);
    shown.clear();
    finish_run(r.options, writers, root, failures);
    result.inputs = walk.inputs().size();
    // A run that judged no dump judged nothing, whatever else it found.
    result.exit_status = result.totals.any_input_error() || !result.totals.any_judged()
                             ? cli::EXIT_INPUT_ERROR
                         : result.totals.any_failed() ? cli::EXIT_FAILED
                                                      : cli::EXIT_OK;
    std::string told;
    for (const std::unique_ptr<sink_writer> &w : writers) {
        w->close(result, told);
    }
    for (const std::unique_ptr<sink_writer> &w : writers) {
        w->commit();
    }
    // The line of a single input says all there is; of several, this says it of them all.
    if (!result.totals.any_judged() && result.inputs > 1) {
        std::cerr << cli::TOOL_NAME << ": " << NO_DUMPS_JUDGED << "\n";
    }
    return result;
}

} // namespace sweep
