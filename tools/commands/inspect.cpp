// inspect: runs the library on dumps and reports what it makes of them: a report per
// dump, one JSON document, a page, or a lot's files and summary (the sinks that name
// inspect).
#include "commands/dump_command.h"

namespace commands {

executor add_inspect(CLI::App *cmd)
{
    return add_dump_command(cmd, {.name = "inspect", .limits_help = nullptr});
}

} // namespace commands
