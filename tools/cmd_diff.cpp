// diff: compares two dumps block by block and field by field.
#include <iostream>
#include <memory>
#include <string>

#include "commands.h"
#include "dump_diff.h"
#include "host_run.h"

namespace tool {
namespace {

// Reads two dumps, has them compared into one JSON value and prints that value either as it is or
// as text. The exit status comes from the same value, so both output forms give the same one.
struct diff_options {
    std::string a;
    std::string b;
    bool json_output = false;
};

int run_diff(const diff_options &o)
{
    nlohmann::json d = dump::diff_dumps(host::read_dump(o.a), host::read_dump(o.b));
    // Set before the output form is chosen, so the document carries it when printed as JSON.
    d["schema_version"] = JSON_SCHEMA_VERSION;
    std::cout << (o.json_output ? d.dump(2) + "\n" : dump::diff_text(d));
    return d["same_decoding"].get<bool>() ? EXIT_OK : EXIT_FAILED;
}

} // namespace

command add_diff_command(CLI::App &app)
{
    // Held by the lambda too, since parsing writes into it after this function has returned.
    auto o = std::make_shared<diff_options>();
    CLI::App *cmd = app.add_subcommand(
        "diff", "Compare two dumps: per block the verdicts and the fields that differ, the mesh "
                "and gain-map deltas, the export blob's bytes. Exit status: 0 when the library "
                "would decode them the same, 1 when not, 2 for a usage or input error.");
    cmd->add_option("A", o->a, "first EEPROM dump")->required();
    cmd->add_option("B", o->b, "second EEPROM dump")->required();
    cmd->add_flag("--json", o->json_output, "print one JSON document instead of the text");
    return {cmd, [o] { return run_diff(*o); }};
}

} // namespace tool
