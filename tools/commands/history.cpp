// history: what a history of checked modules says: the yield per run or group, the
// capability of each quantity with limits, a quantity's trend on control charts, or a
// module's own record; as text, CSV, JSON or a page.
#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "cli/errors.h"
#include "cli/options.h"
#include "commands/table.h"
#include "files/output.h"
#include "files/path_text.h"
#include "history/digest.h"
#include "history/output.h"
#include "history/schema.h"
#include "history/quantity_limits.h"
#include "history/views.h"
#include "spc/statistics.h"
#include "lot/limits.h"

namespace commands {
namespace {

// Answers one question about a stored history of checks and writes the answer in the forms asked
// for. The parser fills a shared set of options; once it is done, the options that can be judged
// alone are checked before the history is opened. Then the runs are read and one of four views is
// built: a module's checks, capability, trend or, with none of these named, yield. A view comes
// back as text, CSV, JSON and page together, so the last step only picks which of them to write.
constexpr const char ORDER_DATE[] = "date";
constexpr const char ORDER_CHECK[] = "check";

struct history_options {
    std::string target;
    std::string by;
    bool capability = false;
    std::string limits_file;
    std::string trend;
    std::string order; // empty: both
    size_t subgroup = spc::SUBGROUP_MIN;
    std::string module;
    std::string since;
    std::string until;
    std::string csv;
    std::string html;
    bool json = false;
};

std::string history_name(const std::string &target)
{
    return history::is_server_address(target) ? history::masked_address(target)
                                              : files::shown_name(target);
}

// end_of_day settles what a bare date means: --until passes true and takes in the whole day,
// --since passes false and starts with it. Text that gives no time is an input error naming the
// option.
int64_t time_option(const std::string &text, const char *option, bool end_of_day)
{
    const std::optional<int64_t> t = history::time_from_text(text, end_of_day);
    if (!t) {
        throw cli::input_error(
            std::string(option) + ": " + files::excerpt(text) +
            ": not a date or time (YYYY-MM-DD, or YYYY-MM-DDTHH:MM[:SS]Z in UTC)");
    }
    return *t;
}

// The names passed over are gathered on the way, so when nothing matches the error can list every
// grouping.
history::grouping grouping_option(const std::string &name)
{
    std::string names;
    for (const history::grouping_name &g : history::groupings()) {
        if (name == g.name) {
            return g.by;
        }
        names += (names.empty() ? "" : ", ") + std::string(g.name);
    }
    throw cli::input_error("--by: " + files::excerpt(name) + ": not a grouping; they are " + names);
}

// The rules the capability is measured against, and where they come from in words: the
// file given, or the limits kept with the newest run that started within the selection.
std::pair<lot::limit_set, std::string>
capability_limits(const history_options &o, const std::map<int64_t, history::run_record> &runs,
                  const history::selection &s)
{
    // A file given wins over limits kept in the history, which are then not looked at.
    if (!o.limits_file.empty()) {
        return {lot::read_limits(o.limits_file), files::shown_name(o.limits_file)};
    }
    const history::run_record *newest = nullptr;
    // The map runs in rising id order and >= lets a later entry replace an equal one, so of runs 7
    // and 9 started in the same microsecond, 9 is taken. Runs that kept no limits, or that started
    // outside the selection, are passed over.
    for (const auto &[id, run] : runs) {
        if (run.limits_text && run.started_us >= s.since_us && run.started_us <= s.until_us &&
            (newest == nullptr || run.started_us >= newest->started_us)) {
            newest = &run;
        }
    }
    if (newest == nullptr) {
        throw cli::input_error(
            history_name(o.target) +
            ": no run in the selection kept its limits file; give --limits FILE");
    }
    const std::string words = "the limits of run " + std::to_string(newest->id) + " (" +
                              newest->limits_path.value_or("") + ")";
    // The kept text is parsed only now, so JSON that is broken or of the wrong shape is reported
    // as an input error naming the run it came from.
    try {
        return {lot::parse_limits(nlohmann::json::parse(*newest->limits_text)), words};
    } catch (const nlohmann::json::exception &e) {
        throw cli::input_error(history_name(o.target) + ": " + words +
                               ": not a limits file: " + e.what());
    }
}

// What --module names: a digest, a file there (by its digest), or a path as kept.
std::pair<std::string, std::string> module_asked(const std::string &arg)
{
    // The digest test comes first: text that reads as a digest is taken as one even if a file has
    // that name. One half of the pair returned is left empty, which tells the caller whether to
    // look by digest or by path.
    if (history::digest_from_text(arg)) {
        std::string lower = arg;
        // Folds the hex digits, so AB12 and ab12 ask for the same digest. The lambda takes
        // unsigned char because tolower is undefined for negative values.
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return {lower, ""};
    }
    struct stat st {};
    // Only a regular file is hashed. A directory, or a path that is not there, falls through to
    // the path as text, so a module can still be asked for after its file has gone.
    if (stat(arg.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        return {history::digest_text(history::digest_of_file(arg)), ""};
    }
    return {"", files::path_text(arg)};
}

// Builds the one view asked for. src.runs must be set before the call, as the capability and yield
// views read through it. The parser refuses two view options together, so the order of the tests
// below does not choose between them.
history::view_forms forms_of(const history_options &o, history::history_db &db,
                             const history::view_source &src)
{
    const history::selection &s = src.selected;
    if (!o.module.empty()) {
        const auto [sha256, path] = module_asked(o.module);
        const std::string asked = sha256.empty() ? files::shown_name(o.module) : "sha256 " + sha256;
        return history::module_forms(src, asked, history::checks_of(db, s, sha256, path));
    }
    if (o.capability) {
        const auto [limits, words] = capability_limits(o, *src.runs, s);
        const std::vector<history::quantity_limits> bounded =
            history::quantity_limits_of(db, limits);
        return history::capability_forms(src, history::capability_in(db, s, bounded, o.subgroup),
                                         words);
    }
    if (!o.trend.empty()) {
        const std::optional<history::quantity> q = history::quantity_named(db, o.trend);
        if (!q) {
            std::string names;
            // The names are read from the history only on this failing path, to show what could
            // have been asked for.
            for (const std::string &n : history::quantity_names(db)) {
                names += (names.empty() ? "" : ", ") + n;
            }
            throw cli::input_error("--trend: " + files::excerpt(o.trend) +
                                   ": no such quantity in the history; the quantities are " +
                                   names);
        }
        std::vector<history::trend_view> charts;
        // Each test leaves out one chart: "date" skips the second, "check" skips the first, and an
        // empty order equals neither, so both are made, production date first.
        if (o.order != ORDER_CHECK) {
            charts.push_back(
                history::trend_of(db, s, *q, history::trend_order::production_date, o.subgroup));
        }
        if (o.order != ORDER_DATE) {
            charts.push_back(
                history::trend_of(db, s, *q, history::trend_order::check_time, o.subgroup));
        }
        return history::trend_forms(src, charts);
    }
    const history::grouping by = o.by.empty() ? history::grouping::run : grouping_option(o.by);
    return history::yield_forms(src, history::yield_of(db, *src.runs, s, by));
}

int show_history(const history_options &o)
{
    const files::named_output outputs[] = {{"--csv", o.csv}, {"--html", o.html}};
    // An output sent to standard output takes the place of the text, so that a pipe receives
    // nothing but the CSV or the page.
    const bool text_out = files::standard_output_option(outputs) == nullptr;
    if (o.json && !text_out) {
        throw cli::input_error("--json goes to standard output, and so does another output (-)");
    }
    // Looked up here only to reject a wrong name before the history is opened; forms_of looks it
    // up again for its value.
    if (!o.by.empty()) {
        (void)grouping_option(o.by);
    }
    history::view_source src;
    src.history = history_name(o.target);
    if (!o.since.empty()) {
        src.selected.since_us = time_option(o.since, "--since", false);
        src.since_given = true;
    }
    if (!o.until.empty()) {
        src.selected.until_us = time_option(o.until, "--until", true);
        src.until_given = true;
    }
    // The places are checked before the history is read, so that a wrong path is reported before
    // that work is done. An empty path means the output was not asked for.
    for (const auto &[path, kind] : {std::pair{o.csv, "CSV"}, std::pair{o.html, "page"}}) {
        if (!path.empty()) {
            files::check_place(path, kind);
        }
    }
    history::history_db db = history::open_to_read(o.target);
    const std::map<int64_t, history::run_record> runs = history::runs_of(db);
    // The source only points at the map, so runs has to outlive the building of the view.
    src.runs = &runs;
    const history::view_forms forms = forms_of(o, db, src);
    if (!o.csv.empty()) {
        files::write_file(o.csv, forms.csv);
    }
    if (!o.html.empty()) {
        files::write_file(o.html, forms.html);
    }
    // Printing comes after the files are written, so the line naming the page follows the page
    // itself. With --json that line is left out, which keeps standard output one JSON document.
    if (o.json) {
        files::print(forms.json.dump(2) + "\n");
    } else if (text_out) {
        files::print(forms.text);
        files::print(o.html.empty() ? std::string()
                                    : "HTML page: " + files::shown_name(o.html) + "\n");
    }
    // The status does not depend on what the view shows: a low yield still ends here, and errors
    // leave as exceptions.
    return cli::EXIT_OK;
}

} // namespace

executor add_history(CLI::App *cmd)
{
    auto o = std::make_shared<history_options>();
    cmd->add_option("HISTORY", o->target,
                    "the history: an SQLite file, or a PostgreSQL server's postgresql:// address")
        ->required();
    // Taken from the same list grouping_option searches, so the help names the groupings that are
    // accepted.
    std::string groups;
    for (const history::grouping_name &g : history::groupings()) {
        groups += (groups.empty() ? "" : ", ") + std::string(g.name);
    }
    CLI::Option *by =
        cmd->add_option("--by", o->by,
                        "the yield (the view without another named) per group: " + groups +
                            " (the week of the production date); by default per run");
    CLI::Option *capability =
        cmd->add_flag("--capability", o->capability,
                      "the capability of every quantity with limits: field, n, mean, sigma_within, "
                      "sigma_overall, lower, upper, cp, cpk, pp, ppk");
    cmd->add_option("--limits", o->limits_file,
                    "with --capability, the limits file to measure against; by default the one "
                    "kept with the newest run selected")
        ->needs(capability);
    CLI::Option *trend = cmd->add_option(
        "--trend", o->trend,
        "a quantity's control charts by production date and by check time, with the Western "
        "Electric rules 1 to 4: a value column (auto_focus.stroke, "
        "lens_shading.r.corner_to_centre) or a golden rule's percentage "
        "(white_balance.r_gr_golden)");
    cmd->add_option("--order", o->order,
                    "with --trend, only the chart by production date (date) or by check time "
                    "(check)")
        ->check(CLI::IsMember({ORDER_DATE, ORDER_CHECK}))
        ->needs(trend);
    // Only the capability and trend views are given this size. The range check holds it within the
    // two constants before either sees it.
    cmd->add_option("--subgroup", o->subgroup,
                    "sigma within and the charts from subgroups of N modules in a row (1: "
                    "individuals and moving ranges of 2; up to 25)")
        ->check(CLI::Range(spc::SUBGROUP_MIN, spc::SUBGROUP_MAX))
        ->capture_default_str();
    CLI::Option *module = cmd->add_option(
        "--module", o->module,
        "every check of one module, in check order: its file's SHA-256 (64 hex digits), the "
        "file itself, or the path it was checked under");
    by->excludes(capability)->excludes(trend)->excludes(module);
    // With the exclusions of --by above, the six pairs of the four view options are covered: three
    // there, two here and one for --trend. A new view option has to exclude each of these as well.
    capability->excludes(trend)->excludes(module);
    trend->excludes(module);
    cmd->add_option(
        "--since", o->since,
        "only checks at or after this time: YYYY-MM-DD, or YYYY-MM-DDTHH:MM[:SS]Z (UTC)");
    cmd->add_option("--until", o->until,
                    "only checks at or before this time (a day: up to its end)");
    cmd->add_option("--csv", o->csv, "write the view as CSV (- for standard output)");
    cmd->add_flag("--json", o->json, "print the view as a JSON document instead of text");
    cmd->add_option("--html", o->html,
                    "write a self-contained page of the view with its charts (- for standard "
                    "output)");
    return [o] { return show_history(*o); };
}

} // namespace commands
