// zorbel-otp: inspect EEPROM dumps through the calibration library as the host would
// run it, build dumps from descriptions, and measure the format rate.
#include <exception>
#include <fstream>
#include <iostream>
#include <vector>

#include <CLI/CLI.hpp>

#include "commands.h"
#include "input_error.h"

namespace tool {

void library_option(CLI::App *cmd, std::string &target)
{
    cmd->add_option("--library", target,
                    "calibration library to load (default: " ZORBEL_OTP_LIBDIR_FROM_BINDIR
                    "/libzorbel_s5k3l8_vorn_eeprom.so from the tool's folder)");
}

void device_root_option(CLI::App *cmd, std::string &target)
{
    cmd->add_option("--device-root", target,
                    "folder standing for the device's storage: the export goes to "
                    "DIR/data/misc/camera/, persistent properties to DIR/data/property/")
        ->capture_default_str();
}

void write_file(const std::string &path, const std::string &content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    if (!out) {
        throw input_error(path + ": cannot write");
    }
}

void lot_options(CLI::App *cmd, std::vector<std::string> &inputs, std::string &csv,
                 std::string &jsonl, bool &quiet)
{
    cmd->add_option("DUMP", inputs,
                    "EEPROM dump files, folders (every file in them, walked in sorted order) "
                    "and - for a list of paths on standard input, one a line")
        ->required();
    cmd->add_option("--csv", csv,
                    "write one CSV row per dump (header row, RFC 4180 quoting); the report on "
                    "standard output is then the lot's summary");
    cmd->add_option("--jsonl", jsonl,
                    "write one JSON object per dump, a line each; the report on standard "
                    "output is then the lot's summary");
    cmd->add_flag("--quiet", quiet, "no progress line on a terminal");
}

} // namespace tool

namespace {

using tool::TOOL_NAME;

int run_tool(int argc, char **argv)
{
    CLI::App app{"Inspect camera-module EEPROM dumps through the calibration library, as the "
                 "device's camera framework runs it, and build dumps."};
    app.name(TOOL_NAME);
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string(TOOL_NAME) + " " + ZORBEL_OTP_VERSION,
                         "print the tool's version and exit");

    const std::vector<tool::command> commands = {
        tool::add_inspect_command(app), tool::add_build_command(app),
        tool::add_bench_command(app),   tool::add_describe_command(app),
        tool::add_diff_command(app),    tool::add_verify_log_command(app),
        tool::add_check_command(app),
    };

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        std::cerr << TOOL_NAME << ": " << e.what() << "\n";
        return tool::EXIT_INPUT_ERROR;
    }
    for (const tool::command &c : commands) {
        if (c.subcommand->parsed()) {
            return c.run();
        }
    }
    return tool::EXIT_INPUT_ERROR;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        return run_tool(argc, argv);
    } catch (const tool::input_error &e) {
        std::cerr << TOOL_NAME << ": " << e.what() << "\n";
        return tool::EXIT_INPUT_ERROR;
    } catch (const std::exception &e) {
        std::cerr << TOOL_NAME << ": internal error: " << e.what() << "\n";
        return tool::EXIT_INTERNAL_ERROR;
    } catch (...) {
        std::cerr << TOOL_NAME << ": internal error\n";
        return tool::EXIT_INTERNAL_ERROR;
    }
}
