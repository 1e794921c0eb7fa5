// verify-log: runs a dump through the library and checks a device's log capture
// against the lines the workstation's run logged; or every run of the capture in turn,
// each against its own dump after those of the earlier runs of its process.
#include <charconv>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capture/capture_reader.h"
#include "capture/capture_runs.h"
#include "capture/library_text.h"
#include "capture/verification.h"
#include "capture/verification_report.h"
#include "cli/counted.h"
#include "cli/errors.h"
#include "cli/options.h"
#include "commands/table.h"
#include "device/root.h"
#include "device/root_folder.h"
#include "files/dump_file.h"
#include "files/output.h"
#include "files/path_text.h"
#include "fixed_names.h"
#include "run/runner.h"

namespace commands {
namespace {

// Compares the lines a library run logs here with those of one run in a device capture, and turns
// the verdict into an exit status. add_verify_log binds the options to a shared struct, and the
// executor it returns passes that struct to verify_log. There the dump and the capture are read
// and the run is picked before workstation_lines executes the library under the device root's
// lock. The verification made from both sides is then printed as text or JSON.
constexpr const char DIGITS[] = "0123456789";

struct verify_log_options {
    std::string dump;
    std::string capture;
    std::string library;
    std::string arm_host;
    std::string device_root; // empty: a temporary one
    size_t run = 0;          // from 1; 0: the last
    bool json_output = false;
    std::vector<std::string> after;
    bool all_runs = false;
    std::vector<std::string> dump_for; // "N=DUMP"
};

// A run number, 1 or more; nothing for any other text.
std::optional<size_t> run_number(const std::string &text)
{
    size_t n = 0;
    const char *last = text.data() + text.size();
    const auto [end, error] = std::from_chars(text.data(), last, n);
    if (text.empty() || text.find_first_not_of(DIGITS) != std::string::npos ||
        error != std::errc() || end != last || n == 0) {
        return std::nullopt;
    }
    return n;
}

// The option's check: an error text for anything but a run number, 1 or more.
std::string run_number_error(const std::string &text)
{
    return run_number(text) ? "" : "expected a run number, 1 or more, got " + text;
}

std::string dump_for_error(const std::string &text)
{
    const size_t equals = text.find('=');
    if (equals != std::string::npos && run_number(text.substr(0, equals)) &&
        equals + 1 < text.size()) {
        return "";
    }
    return "expected N=DUMP, a run number (1 or more) and a dump, got " + text;
}

int exit_status(capture::verdict v)
{
    switch (v) {
    case capture::verdict::not_same:
    case capture::verdict::earlier_state:
        return cli::EXIT_FAILED;
    case capture::verdict::incomplete:
        return cli::EXIT_INCOMPLETE;
    case capture::verdict::same:
        break;
    }
    return cli::EXIT_OK;
}

// A failure of the workstation's side while the capture is read (a run checked as it
// ends): carried past the reader, which names the capture in its own errors only.
struct run_failure {
    std::exception_ptr error;
};

// The library loaded once in one device root, as the device's process held it: the
// dumps of a process run in turn, each from the state the one before left.
class workstation {
  public:
    explicit workstation(const verify_log_options &o)
        : library_(run::library_path(o.library)), folder_(o.device_root),
          lib_(run::open_runner({library_, folder_.fd(), o.arm_host})), root_(folder_)
    {
    }

    // A freshly loaded library's state, then each dump of `dumps` in turn: the lines the
    // last one logged under the tag, as the viewer shows them, and what it decoded.
    capture::workstation_run run_in_turn(std::span<const files::dump_file *const> dumps)
    {
        lib_->restore_fresh_state();
        run_from_here(dumps);
        return last_run();
    }
    // The same from the state the runs before left.
    capture::workstation_run run_next(const files::dump_file &dump)
    {
        const files::dump_file *one[] = {&dump};
        run_from_here(one);
        return last_run();
    }
    void finish() { root_.finish(); }
    const std::string &library() const { return library_; }
    const char *build() const { return lib_->build(); }

  private:
    void run_from_here(std::span<const files::dump_file *const> dumps)
    {
        for (const files::dump_file *d : dumps) {
            lib_->run(*d, true, result_);
            root_.keep(result_.properties_set);
        }
        std::vector<std::string> texts;
        for (const run::log_entry &e : result_.log) {
            if (e.tag == hostemu::LOG_TAG) {
                texts.push_back(e.text);
            }
        }
        lines_ = capture::shown_lines(texts);
        values_ = {result_.image, result_.record.get()};
    }
    capture::workstation_run last_run() const { return {lines_, &values_}; }

    std::string library_;
    device::root_folder folder_;
    std::unique_ptr<run::runner> lib_;
    device::root root_;
    run::result result_;
    std::vector<std::string> lines_;
    hostemu::dump_sources values_;
};

// Keeps the lines of the run wanted (from 1; 0: the last) as the capture streams by.
class run_keeper : public capture::run_listener {
  public:
    explicit run_keeper(size_t wanted) : wanted_(wanted) {}
    void run_ended(size_t index, const capture::capture_run &run,
                   capture::run_lines &lines) override
    {
        if (wanted_ == 0 || index + 1 == wanted_) {
            record_ = run;
            std::swap(lines_, lines);
        }
    }
    const capture::capture_run &record() const { return record_; }
    const capture::run_lines &lines() const { return lines_; }

  private:
    size_t wanted_;
    capture::capture_run record_;
    capture::run_lines lines_;
};

capture::capture_runs split(capture::capture_source &source, capture::run_listener *listener,
                            capture::capture_info &info)
{
    capture::run_splitter splitter(listener);
    try {
        info = source.read(hostemu::LOG_TAG, splitter);
        return splitter.finish(info);
    } catch (const run_failure &f) {
        std::rethrow_exception(f.error);
    } catch (const files::write_error &) {
        throw;
    } catch (const cli::input_error &e) {
        const std::string what = e.what();
        if (what.starts_with(source.name() + ": ")) {
            throw;
        }
        throw cli::input_error(source.name() + ": " + what);
    }
}

std::vector<files::dump_file> read_dumps(const std::vector<std::string> &paths)
{
    std::vector<files::dump_file> out;
    out.reserve(paths.size());
    for (const std::string &p : paths) {
        out.push_back(files::read_dump(p));
    }
    return out;
}

int verify_one_run(const verify_log_options &o)
{
    // Both inputs, and the run asked for, are checked before the run, so that a bad
    // one changes no device file.
    const files::dump_file dump = files::read_dump(o.dump);
    const std::vector<files::dump_file> after = read_dumps(o.after);
    capture::capture_source source(o.capture, false);
    run_keeper keeper(o.run);
    capture::capture_info info;
    capture::capture_runs runs = split(source, &keeper, info);
    const size_t compared = capture::chosen_run(runs, o.run);

    workstation ws(o);
    std::vector<const files::dump_file *> in_turn;
    in_turn.reserve(after.size() + 1);
    for (const files::dump_file &a : after) {
        in_turn.push_back(&a);
    }
    in_turn.push_back(&dump);
    const capture::workstation_run run = ws.run_in_turn(in_turn);
    ws.finish();
    const capture::verification v =
        capture::verify(info, std::move(runs), compared, keeper.record(), keeper.lines(), run);
    const int status = exit_status(v.result);
    capture::report_names names{files::path_text(o.dump),
                                files::path_text(source.name()),
                                files::path_text(ws.library()),
                                ws.build(),
                                {}};
    for (const std::string &a : o.after) {
        names.after.push_back(files::path_text(a));
    }
    if (o.json_output) {
        capture::write_verification_json(v, names, status, files::print);
    } else {
        files::print(capture::verification_text(v, names));
    }
    return status;
}

// A dump --dump-for names, and its name in the report.
struct named_dump {
    files::dump_file file;
    std::string name;
};

// Checks each run as it ends against its dump, the library's state carried from the
// earlier runs of its process (their dumps replayed when another process came between),
// and prints its line.
class all_runs_checker : public capture::run_listener {
  public:
    // run_count and cut_line: the capture's, as its first reading found them.
    all_runs_checker(const verify_log_options &o, workstation &ws, size_t run_count,
                     size_t cut_line, const named_dump &dump,
                     const std::map<size_t, named_dump> &dumps_for)
        : o_(o), ws_(ws), run_count_(run_count), cut_line_(cut_line), dump_(dump),
          dumps_for_(dumps_for)
    {
    }

    void run_ended(size_t index, const capture::capture_run &run,
                   capture::run_lines &lines) override
    {
        try {
            check(index, run, lines);
        } catch (...) {
            throw run_failure{std::current_exception()};
        }
    }

    const capture::all_runs_tally &tally() const { return tally_; }

  private:
    const named_dump &dump_of(size_t index) const
    {
        const auto it = dumps_for_.find(index + 1);
        return it == dumps_for_.end() ? dump_ : it->second;
    }

    void check(size_t index, const capture::capture_run &run, const capture::run_lines &lines)
    {
        // Where the format shows no pid, every run is taken as one process's.
        const std::optional<long> process = run.pid;
        std::vector<size_t> &earlier = runs_of_process_[process];
        const files::dump_file &dump = dump_of(index).file;
        capture::workstation_run w;
        if (library_holds_ && *library_holds_ == process) {
            w = ws_.run_next(dump);
        } else {
            // A dump run again right after itself leaves the library's state as it was
            // (a flag is set by the block's own decision, bits are OR-ed in), so each
            // run of the same dump in a row is replayed once: another process coming
            // between costs what the dumps --dump-for names cost, not what the runs do.
            std::vector<const files::dump_file *> in_turn;
            for (const size_t i : earlier) {
                const files::dump_file *d = &dump_of(i).file;
                if (in_turn.empty() || in_turn.back() != d) {
                    in_turn.push_back(d);
                }
            }
            in_turn.push_back(&dump);
            w = ws_.run_in_turn(in_turn);
        }
        library_holds_ = process;
        capture::run_check c =
            capture::check_run(index, run, lines, index + 1 == run_count_, cut_line_, w);
        c.dump = dump_of(index).name;
        c.earlier_in_process = earlier.size();
        if (!earlier.empty()) {
            c.previous_in_process = earlier.back();
        }
        earlier.push_back(index);
        tally_.add(c);
        if (!o_.json_output) {
            files::print(capture::run_check_text(c));
            return;
        }
        files::print(capture::run_check_json_text(c, tally_.checked == 1));
    }

    const verify_log_options &o_;
    workstation &ws_;
    size_t run_count_;
    size_t cut_line_;
    const named_dump &dump_;
    const std::map<size_t, named_dump> &dumps_for_;
    // The runs checked so far of each process, in order.
    std::map<std::optional<long>, std::vector<size_t>> runs_of_process_;
    // The process whose runs the library's state holds; nothing before the first run.
    std::optional<std::optional<long>> library_holds_;
    capture::all_runs_tally tally_;
};

int verify_all_runs(const verify_log_options &o)
{
    const named_dump dump{files::read_dump(o.dump), files::path_text(o.dump)};
    std::map<size_t, named_dump> dumps_for;
    for (const std::string &d : o.dump_for) {
        const size_t equals = d.find('=');
        const size_t number = *run_number(d.substr(0, equals));
        const std::string path = d.substr(equals + 1);
        if (dumps_for.contains(number)) {
            throw cli::input_error("--dump-for " + std::to_string(number) + ": given twice");
        }
        dumps_for.emplace(number, named_dump{files::read_dump(path), files::path_text(path)});
    }
    // The capture is read once to check it and count its runs, before any run, and once
    // more to check each run as it ends.
    capture::capture_source source(o.capture, true);
    capture::capture_info info;
    const capture::capture_runs first = split(source, nullptr, info);
    for (const auto &[number, named] : dumps_for) {
        if (number > first.run_count) {
            throw cli::input_error("--dump-for " + std::to_string(number) + ": the capture holds " +
                                   cli::counted(first.run_count, "run", "runs") +
                                   " of the library");
        }
    }
    if (first.run_count > capture::RUNS_LISTED_MAX) {
        throw cli::input_error(source.name() + ": " + cli::counted(first.run_count, "run", "runs") +
                               " of the library; --all-runs checks at most " +
                               std::to_string(capture::RUNS_LISTED_MAX));
    }

    workstation ws(o);
    const capture::report_names names{
        dump.name, files::path_text(source.name()), files::path_text(ws.library()), ws.build(), {}};
    if (o.json_output) {
        files::print(capture::all_runs_json_head(info, first, names));
    } else {
        files::print(capture::all_runs_head_text(info, first, names));
    }
    all_runs_checker checker(o, ws, first.run_count, info.cut_line, dump, dumps_for);
    capture::capture_info again;
    const capture::capture_runs second = split(source, &checker, again);
    ws.finish();
    if (second.run_count != first.run_count) {
        throw cli::input_error(source.name() + ": changed while it was read: " +
                               cli::counted(first.run_count, "run", "runs") + ", then " +
                               std::to_string(second.run_count));
    }
    const capture::all_runs_tally &t = checker.tally();
    const int status = exit_status(t.worst);
    if (o.json_output) {
        files::print(capture::all_runs_json_end(t, status));
    } else {
        files::print(capture::all_runs_end_text(t));
    }
    return status;
}

int verify_log(const verify_log_options &o)
{
    return o.all_runs ? verify_all_runs(o) : verify_one_run(o);
}

} // namespace

executor add_verify_log(CLI::App *cmd)
{
    auto o = std::make_shared<verify_log_options>();
    cmd->add_option("DUMP", o->dump, "EEPROM dump file")->required();
    cmd->add_option("CAPTURE", o->capture,
                    "the device's log capture, or a bug report holding one, as text (UTF-8, or "
                    "UTF-16 with or without its byte-order mark); - for standard input")
        ->required();
    CLI::Option *run =
        cmd->add_option("--run", o->run,
                        "compare the capture's run N (from 1) of the library; by default the last")
            ->check(CLI::Validator(run_number_error, "N"));
    cli::library_option(cmd, o->library);
    cli::arm_host_option(cmd, o->arm_host);
    cli::device_root_option(cmd, o->device_root);
    cmd->add_flag("--json", o->json_output, "print one JSON document instead of the text");
    CLI::Option *after =
        cmd->add_option("--after", o->after,
                        "run DUMP (repeatable, in order) through the same loaded library first, "
                        "as the device's process did before the run compared (an earlier run "
                        "in the capture), and compare with the run that follows them")
            ->type_name("DUMP");
    CLI::Option *all_runs =
        cmd->add_flag("--all-runs", o->all_runs,
                      "check every run of the capture in turn, each against its dump (DUMP, or "
                      "--dump-for) after those of the earlier runs of its process, one line a "
                      "run; the exit status is the worst");
    cmd->add_option("--dump-for", o->dump_for,
                    "with --all-runs: compare run N against this dump instead of DUMP "
                    "(repeatable)")
        ->type_name("N=DUMP")
        ->check(CLI::Validator(dump_for_error, "N=DUMP"))
        ->needs(all_runs);
    all_runs->excludes(run)->excludes(after);
    return [o] { return verify_log(*o); };
}

} // namespace commands
