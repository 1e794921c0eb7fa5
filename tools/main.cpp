// zorbel-otp: inspect EEPROM dumps through the calibration library as the host would
// run it, check lots against limits, build, describe and compare dumps. Here the
// command line is parsed and the command it names executed.
#include <algorithm>
#include <csignal>
#include <exception>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/errors.h"
#include "commands/table.h"
#include "files/output.h"
#include "files/path_text.h"

namespace {

constexpr const char HELP_COMMAND[] = "help";

// "inspect, check, build, ..." in the table's order.
std::string command_names()
{
    std::string names;
    for (const commands::command &c : commands::all()) {
        names += (names.empty() ? "" : ", ") + std::string(c.name);
    }
    return names;
}

bool is_command(const std::string &word)
{
    return std::ranges::any_of(commands::all(),
                               [&](const commands::command &c) { return word == c.name; });
}

// The first word when it names no command: neither an option nor "help".
void check_command_word(int argc, char **argv)
{
    if (argc < 2) {
        throw cli::input_error("a command is required: " + command_names());
    }
    const std::string word = argv[1];
    if (!word.starts_with("-") && word != HELP_COMMAND && !is_command(word)) {
        throw cli::input_error(files::excerpt(word) + ": no such command; the commands are " +
                               command_names());
    }
}

// "help" alone is the tool's help, "help CMD" that command's, as "CMD --help" gives it.
std::vector<std::string> arguments(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == HELP_COMMAND) {
        if (args.size() > 2 || (args.size() == 2 && !is_command(args[1]))) {
            throw cli::input_error(
                "help takes one command: " + command_names() +
                (args.size() == 2 ? "; not " + files::excerpt(args[1]) : std::string()));
        }
        args.erase(args.begin());
        args.emplace_back("--help");
    }
    return args;
}

// The command the line names: its first word that is not an option (the program's own
// options take no value); empty for none.
std::string named_command(const std::vector<std::string> &args)
{
    const auto word =
        std::ranges::find_if(args, [](const std::string &a) { return !a.starts_with("-"); });
    return word == args.end() ? std::string() : *word;
}

int dispatch(int argc, char **argv)
{
    CLI::App app{"Inspect camera-module EEPROM dumps through the calibration library, as the "
                 "device's camera framework runs it, and build dumps. zorbel-otp help COMMAND "
                 "(or COMMAND --help) prints a command's help."};
    app.name(cli::TOOL_NAME);
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string(cli::TOOL_NAME) + " " + ZORBEL_OTP_VERSION,
                         "print the tool's version and exit");
    check_command_word(argc, argv);
    std::vector<std::string> args = arguments(argc, argv);
    // Every command is listed, but only the one the line names gets its options: setting
    // up every command's would be a good part of a short run.
    const std::string named = named_command(args);
    std::vector<std::pair<CLI::App *, commands::executor>> added;
    for (const commands::command &c : commands::all()) {
        CLI::App *sub = app.add_subcommand(c.name, c.summary);
        if (named == c.name) {
            added.emplace_back(sub, c.add(sub));
        }
    }
    std::reverse(args.begin(), args.end()); // CLI11 takes them last first
    try {
        app.parse(args);
    } catch (const CLI::CallForHelp &) {
        files::print(app.help());
        return cli::EXIT_OK;
    } catch (const CLI::CallForAllHelp &) {
        files::print(app.help("", CLI::AppFormatMode::All));
        return cli::EXIT_OK;
    } catch (const CLI::CallForVersion &e) {
        files::print(std::string(e.what()) + "\n");
        return cli::EXIT_OK;
    } catch (const CLI::ParseError &e) {
        throw cli::input_error(e.what());
    }
    for (const auto &[sub, execute] : added) {
        if (sub->parsed()) {
            return execute();
        }
    }
    return cli::EXIT_INPUT_ERROR;
}

void say(const char *what)
{
    std::cerr << cli::TOOL_NAME << ": " << what << "\n";
}

// What was printed before a failure still goes out, ahead of the failure's line; a
// failure to write it is said after.
void finish_output_quietly(std::string &second)
{
    try {
        files::standard_output().finish();
    } catch (const files::write_error &e) {
        second = e.what();
    }
}

} // namespace

int main(int argc, char **argv)
{
    // A closed pipe, and a file grown to the limit on a file's size (RLIMIT_FSIZE, which
    // makes the write fail with EFBIG), are failed writes, reported as any other, not a
    // silent end.
    (void)std::signal(SIGPIPE, SIG_IGN);
    (void)std::signal(SIGXFSZ, SIG_IGN);
    std::string second;
    try {
        const int status = dispatch(argc, argv);
        files::standard_output().finish();
        return status;
    } catch (const cli::already_reported &r) {
        finish_output_quietly(second);
        return r.exit_status;
    } catch (const cli::input_error &e) {
        finish_output_quietly(second);
        say(e.what());
        if (!second.empty()) {
            say(second.c_str());
        }
        return cli::EXIT_INPUT_ERROR;
    } catch (const std::exception &e) {
        finish_output_quietly(second);
        std::cerr << cli::TOOL_NAME << ": internal error: " << e.what() << "\n";
        return cli::EXIT_INTERNAL_ERROR;
    } catch (...) {
        finish_output_quietly(second);
        say("internal error");
        return cli::EXIT_INTERNAL_ERROR;
    }
}
