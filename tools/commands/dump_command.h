// The commands that run dumps through the pipeline: their options are the run options
// and the sinks the table gives them, filled into one request and run. A command states
// only what is its own.
#ifndef ZORBEL_OTP_COMMANDS_DUMP_COMMAND_H
#define ZORBEL_OTP_COMMANDS_DUMP_COMMAND_H

#include <CLI/CLI.hpp>

#include "commands/table.h"

namespace commands {

struct dump_command {
    const char *name;        // as the sink table names the commands that take a sink
    const char *limits_help; // --limits, its first option, and its help; nullptr: none
};

executor add_dump_command(CLI::App *cmd, const dump_command &c);

} // namespace commands

#endif
