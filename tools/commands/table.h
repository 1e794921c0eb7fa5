// The tool's commands, in one constant table: each adds its options to its subcommand
// of the program's command line and gives back what executes it once the line is
// parsed.
#ifndef ZORBEL_OTP_COMMANDS_TABLE_H
#define ZORBEL_OTP_COMMANDS_TABLE_H

#include <functional>
#include <span>

#include <CLI/CLI.hpp>

namespace commands {

using executor = std::function<int()>; // gives the exit status

struct command {
    const char *name;
    const char *summary; // the subcommand's help text
    executor (*add)(CLI::App *subcommand);
};

// In the order the help lists them.
std::span<const command> all();

executor add_inspect(CLI::App *cmd);
executor add_check(CLI::App *cmd);
executor add_build(CLI::App *cmd);
executor add_describe(CLI::App *cmd);
executor add_diff(CLI::App *cmd);
executor add_verify_log(CLI::App *cmd);
executor add_bench(CLI::App *cmd);
executor add_history(CLI::App *cmd);

} // namespace commands

#endif
