// The command table.
#include "commands/table.h"

namespace commands {
namespace {

// Ties each command's name and help text to the function that adds its options, in one constant
// array handed out as a span. A row's function is given the command's subcommand and returns the
// closure to run after parsing, so code walking the rows needs no case per command. The names
// "inspect" and "check" are also written in their own add functions, where they select the sinks;
// changing one here alone changes the word in this table and not the sinks taken. The exit
// statuses in the summaries are plain text, to be kept in step by hand with what the closures
// return.
const command COMMANDS[] = {
    {"inspect",
     "Run the library on dumps and report what it makes of them. Exit status: 0 when every "
     "dump publishes \"ok\", 1 otherwise, 2 for a usage or input error (an input that cannot "
     "be read is reported and the others still run).",
     add_inspect},
    {"check",
     "Run the library on dumps and check each module's decoded values against the rules of a "
     "limits file. Exit status: 0 when every module published \"ok\" and kept every rule, 1 "
     "otherwise, 2 after an input error (the other inputs still run).",
     add_check},
    {"build", "Write a 4954-byte dump from a JSON description of its blocks.", add_build},
    {"describe",
     "Print the JSON description of a dump (up to 4954 bytes) from which build writes the "
     "same bytes again.",
     add_describe},
    {"diff",
     "Compare two dumps: per block the verdicts and the fields that differ, the mesh and "
     "gain-map deltas, the export blob's bytes. Exit status: 0 when the library would decode "
     "them the same, 1 when not, 2 for a usage or input error.",
     add_diff},
    {"verify-log",
     "Run a dump through the library and compare the lines it logs with a run of the library "
     "in a device's log capture (adb logcat -d, in any of its formats and modifiers, UTF-8 or "
     "UTF-16; - for standard input): the capture's last run, or the one --run N names. The "
     "lines are aligned, line numbers and pointer values aside; the report gives the capture's "
     "runs, each block as each side logged it, and the missing, extra and changed lines. Exit "
     "status: 0 when they are the same, 1 when not, 2 for a usage or input error, 4 when the "
     "capture ends inside the run (the report names the last step reached) and holds the same "
     "lines up to there.",
     add_verify_log},
    {"bench",
     "Time the library on a batch of dumps through one loaded library, each from its fresh "
     "state: the format call alone (log dropped, no export file), and the full host cycle of "
     "inspect (log kept, export file written, properties kept as the device holds them).",
     add_bench},
    {"history",
     "Read a history of checked modules (an SQLite file, or a PostgreSQL server's "
     "postgresql:// address): the yield per run or group, the capability of every quantity "
     "with limits, a quantity's control charts with the Western Electric rules, or one "
     "module's every check; as text, CSV, JSON or a page. Exit status: 0, or 2 for a usage "
     "or input error (a file that is not a history, a history of a newer schema).",
     add_history},
};

} // namespace

// The span takes its length from the array, so a new row is counted without another edit. It
// refers to static storage and stays valid after the call, so callers may keep it or pointers to
// its rows.
std::span<const command> all()
{
    return COMMANDS;
}

} // namespace commands
