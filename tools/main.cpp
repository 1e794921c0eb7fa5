// zorbel-otp: inspect EEPROM dumps through the calibration library as the host would
// run it, check lots against limits, build, describe and compare dumps. Here the
// command line is parsed and the command it names executed.
#include <exception>
#include <iostream>
#include <string_view>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/errors.h"
#include "commands/table.h"

namespace {

// The command the line names: its first word that is not an option (the program's own
// options take no value); nullptr for none.
const char *named_command(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '-') {
            return argv[i];
        }
    }
    return nullptr;
}

int dispatch(int argc, char **argv)
{
    CLI::App app{"Inspect camera-module EEPROM dumps through the calibration library, as the "
                 "device's camera framework runs it, and build dumps."};
    app.name(cli::TOOL_NAME);
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string(cli::TOOL_NAME) + " " + ZORBEL_OTP_VERSION,
                         "print the tool's version and exit");
    // Every command is listed, but only the one the line names gets its options: setting
    // up every command's would be a good part of a short run.
    const char *named = named_command(argc, argv);
    std::vector<std::pair<CLI::App *, commands::executor>> added;
    for (const commands::command &c : commands::all()) {
        CLI::App *sub = app.add_subcommand(c.name, c.summary);
        if (named != nullptr && std::string_view(named) == c.name) {
            added.emplace_back(sub, c.add(sub));
        }
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        std::cerr << cli::TOOL_NAME << ": " << e.what() << "\n";
        return cli::EXIT_INPUT_ERROR;
    }
    for (const auto &[sub, execute] : added) {
        if (sub->parsed()) {
            return execute();
        }
    }
    return cli::EXIT_INPUT_ERROR;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        return dispatch(argc, argv);
    } catch (const cli::input_error &e) {
        std::cerr << cli::TOOL_NAME << ": " << e.what() << "\n";
        return cli::EXIT_INPUT_ERROR;
    } catch (const std::exception &e) {
        std::cerr << cli::TOOL_NAME << ": internal error: " << e.what() << "\n";
        return cli::EXIT_INTERNAL_ERROR;
    } catch (...) {
        std::cerr << cli::TOOL_NAME << ": internal error\n";
        return cli::EXIT_INTERNAL_ERROR;
    }
}
