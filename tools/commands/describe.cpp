// describe: prints the description of a dump, from which build gives it back.
#include <iostream>
#include <memory>
#include <string>

#include "cli/errors.h"
#include "commands/table.h"
#include "dump/describe.h"
#include "files/dump_file.h"
#include "files/output.h"

namespace commands {
namespace {

struct describe_options {
    std::string dump;
    std::string output;
};

int describe(const describe_options &o)
{
    const files::dump_file file = files::read_dump(o.dump);
    nlohmann::json description;
    try {
        description = dump::describe_dump(file.bytes);
    } catch (const cli::input_error &e) {
        throw cli::input_error(o.dump + ": " + e.what());
    }
    const std::string text = description.dump(2) + "\n";
    if (o.output.empty()) {
        std::cout << text;
    } else {
        files::write_file(o.output, text);
    }
    return cli::EXIT_OK;
}

} // namespace

executor add_describe(CLI::App *cmd)
{
    auto o = std::make_shared<describe_options>();
    cmd->add_option("DUMP", o->dump, "EEPROM dump file")->required();
    cmd->add_option("-o,--output", o->output, "description file to write (default: print it)");
    return [o] { return describe(*o); };
}

} // namespace commands
