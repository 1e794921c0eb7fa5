// check: runs the library on a lot and checks each module's decoded values against the
// rules of a limits file; one line per dump, then the lot's summary, or the lot's files
// and page (the sinks that name check).
#include "commands/dump_command.h"

namespace commands {

executor add_check(CLI::App *cmd)
{
    return add_dump_command(
        cmd, {.name = "check",
              .limits_help = "the limits file (JSON): named rules on the decoded values"});
}

} // namespace commands
