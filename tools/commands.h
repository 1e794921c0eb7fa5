// The tool's commands. Each adds its subcommand, with its options, to the program's
// command line and gives back what runs it once the line is parsed.
#ifndef ZORBEL_OTP_COMMANDS_H
#define ZORBEL_OTP_COMMANDS_H

#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace tool {

constexpr const char TOOL_NAME[] = "zorbel-otp";

// Exit statuses.
constexpr int EXIT_OK = 0;             // every dump published "ok"
constexpr int EXIT_FAILED = 1;         // a dump published "fail", or nothing
constexpr int EXIT_INPUT_ERROR = 2;    // bad usage, an input or library that cannot be used
constexpr int EXIT_INTERNAL_ERROR = 3; // a fault of the tool itself

// Every JSON document the tool prints carries this as "schema_version"; it grows when
// a member changes meaning or goes away.
constexpr int JSON_SCHEMA_VERSION = 1;

struct command {
    CLI::App *subcommand;
    std::function<int()> run;
};

command add_inspect_command(CLI::App &app);
command add_build_command(CLI::App &app);
command add_bench_command(CLI::App &app);
command add_describe_command(CLI::App &app);
command add_diff_command(CLI::App &app);
command add_verify_log_command(CLI::App &app);
command add_check_command(CLI::App &app);

// Options that several commands share.
void library_option(CLI::App *cmd, std::string &target);
void device_root_option(CLI::App *cmd, std::string &target);
// The inputs of a lot and its per-dump files.
void lot_options(CLI::App *cmd, std::vector<std::string> &inputs, std::string &csv,
                 std::string &jsonl, bool &quiet);

// Writes a whole file; input_error names it.
void write_file(const std::string &path, const std::string &content);

} // namespace tool

#endif
