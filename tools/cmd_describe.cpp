// describe: prints the description of a dump, from which build gives it back.
#include <iostream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "commands.h"
#include "describe.h"
#include "host_run.h"
#include "input_error.h"

namespace tool {
namespace {

// Reads one dump, turns its bytes into a JSON description and puts that text on standard output or
// into a file. The parser fills the options when the command line is read; run_describe reads them
// only when the returned callable is invoked.
struct describe_options {
    std::string dump;
    std::string output;
};

int run_describe(const describe_options &o)
{
    const host::dump_file file = host::read_dump(o.dump);
    nlohmann::json description;
    try {
        description = dump::describe_dump(file.bytes);
    } catch (const input_error &e) {
        // describe_dump gets bytes without a path, so the dump's path is put in front here.
        throw input_error(o.dump + ": " + e.what());
    }
    const std::string text = description.dump(2) + "\n";
    if (o.output.empty()) {
        std::cout << text;
    } else {
        write_file(o.output, text);
    }
    return EXIT_OK;
}

} // namespace

command add_describe_command(CLI::App &app)
{
    // Options are bound to members of this object, and the lambda's copy of the pointer keeps it
    // alive until the command runs.
    auto o = std::make_shared<describe_options>();
    CLI::App *cmd = app.add_subcommand(
        "describe", "Print the JSON description of a dump (up to 4954 bytes) from which build "
                    "writes the same bytes again.");
    cmd->add_option("DUMP", o->dump, "EEPROM dump file")->required();
    cmd->add_option("-o,--output", o->output, "description file to write (default: print it)");
    return {cmd, [o] { return run_describe(*o); }};
}

} // namespace tool
