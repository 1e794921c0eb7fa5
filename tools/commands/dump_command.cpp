// A command that runs dumps: its options, then the request run.
#include "commands/dump_command.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "lot/limits.h"
#include "sinks/sinks.h"
#include "sweep/comparison.h"
#include "sweep/sweep.h"

namespace commands {
namespace {

// Turns a command's name and limits help into options bound to one shared request, and gives back
// the closure that runs it. The sinks are picked from the table first and their options added
// after, because the parser writes through references into the list's elements, which must not
// move once bound. After parsing, the closure checks standard output, reads the limits file where
// the command has one, and then either compares library builds or runs the request.
struct dump_run {
    sweep::request request;
    bool limits = false;
    std::string limits_file;
};

// Whether the sink's row names the command among those that take it.
bool takes(const sweep::sink &s, std::string_view command)
{
    std::string_view words = s.commands;
    // Words are split at single spaces and compared whole. With "inspect check", space is 7 and 8
    // characters go; for the last word find gives npos, npos + 1 wraps to 0, so nothing is removed
    // and the loop ends.
    for (size_t space = 0; space != std::string_view::npos; words.remove_prefix(space + 1)) {
        space = words.find(' ');
        if (words.substr(0, space) == command) {
            return true;
        }
    }
    return false;
}

// Adds the options of each sink the command takes; their names.
std::vector<std::string> add_sink_options(CLI::App *cmd, std::vector<sweep::sink_choice> &sinks)
{
    std::vector<std::string> names;
    for (sweep::sink_choice &c : sinks) {
        const sweep::sink &s = *c.row;
        CLI::Option *option = nullptr;
        if (s.option != nullptr && s.takes_path) {
            option = cmd->add_option(s.option, c.path, s.help);
        } else if (s.option != nullptr) {
            option = cmd->add_flag(s.option, c.on, s.help);
        }
        if (s.modifier != nullptr) {
            cmd->add_flag(s.modifier, c.modified, s.modifier_help);
        }
        if (s.setting != nullptr) {
            CLI::Option *setting = cmd->add_option(s.setting, c.setting, s.setting_help);
            // A setting needs its sink's option; in a row without one the setting can be given
            // alone.
            if (option != nullptr) {
                setting->needs(option);
            }
        }
        for (const char *name : {s.option, s.modifier, s.setting}) {
            if (name != nullptr) {
                names.emplace_back(name);
            }
        }
    }
    return names;
}

int execute(dump_run &r)
{
    sweep::check_standard_output(r.request);
    std::optional<lot::limit_set> limits;
    if (r.limits) {
        limits = lot::read_limits(r.limits_file);
        // Points into the local set above, which lives until the run below has returned.
        r.request.limits = &*limits;
        r.request.limits_file = r.limits_file;
    }
    if (!r.request.options.compare_library.empty()) {
        return sweep::print_build_comparison(r.request.options);
    }
    return sweep::run(r.request).exit_status;
}

} // namespace

executor add_dump_command(CLI::App *cmd, const dump_command &c)
{
    // Shared with the closure returned, since parsing fills these fields after this function has
    // ended.
    auto r = std::make_shared<dump_run>();
    r->request.command = c.name;
    if (c.limits_help != nullptr) {
        cmd->add_option("--limits", r->limits_file, c.limits_help)->required();
        r->limits = true;
    }
    cli::add_input_options(cmd, r->request.options);
    for (const sweep::sink &s : sinks::all()) {
        if (takes(s, c.name)) {
            r->request.sinks.push_back(
                {.row = &s, .path = {}, .on = false, .modified = false, .setting = {}});
        }
    }
    std::vector<std::string> excluded = add_sink_options(cmd, r->request.sinks);
    cli::add_run_options(cmd, r->request.options);
    excluded.emplace_back("--export");
    cli::add_compare_option(cmd, r->request.options, excluded);
    return [r] { return execute(*r); };
}

} // namespace commands
