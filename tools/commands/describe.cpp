// describe: prints the description of a dump, from which build gives it back.
#include <iostream>
#include <memory>
#include <string>

#include "cli/counted.h"
#include "cli/errors.h"
#include "commands/table.h"
#include "dump/describe.h"
#include "files/dump_file.h"
#include "files/output.h"
#include "files/path_text.h"
#include "reference_layout.h"

namespace commands {
namespace {

// Reads a dump, describes its first image-sized part as JSON and writes that to a file or standard
// output. A longer file is refused with --strict; otherwise it is described, and the rest is
// reported on standard error with a failing status.
struct describe_options {
    std::string dump;
    std::string output = files::STANDARD_OUTPUT;
    bool strict = false;
};

// What a description of a longer file leaves out.
std::string left_out(const files::dump_file &file)
{
    const std::string image = std::to_string(hostemu::IMAGE_SIZE);
    // The size is optional, so the count is given only when it is known.
    if (!file.file_size) {
        return "bytes past " + image + " left out of the description (how many is not known)";
    }
    // A file of 5000 bytes gives 5000 - 4954 = 46 bytes left out. The subtraction needs a file
    // longer than the image, and describe calls this only when bytes were ignored.
    return cli::counted(*file.file_size - hostemu::IMAGE_SIZE, "byte", "bytes") + " past " + image +
           " left out of the description";
}

int describe(const describe_options &o)
{
    const files::dump_file file = files::read_dump(o.dump);
    const std::string name = files::shown_name(o.dump);
    // Tested before the output is written, so a refused dump leaves no description behind.
    if (file.bytes_ignored && o.strict) {
        throw cli::input_error(name + ": longer than the EEPROM's " +
                               std::to_string(hostemu::IMAGE_SIZE) +
                               " bytes, not described (--strict)");
    }
    nlohmann::json description;
    try {
        description = dump::describe_dump(file.bytes);
    } catch (const cli::input_error &e) {
        throw cli::input_error(name + ": " + e.what());
    }
    files::write_file(o.output, description.dump(2) + "\n");
    if (file.bytes_ignored) {
        // Goes to standard error so that the JSON on standard output can still be parsed. The
        // description has been written by now, although the status is EXIT_FAILED.
        std::cerr << cli::TOOL_NAME << ": " << name << ": " << left_out(file) << "\n";
        return cli::EXIT_FAILED;
    }
    return cli::EXIT_OK;
}

} // namespace

executor add_describe(CLI::App *cmd)
{
    // Shared with the lambda because parsing happens after this function ends.
    auto o = std::make_shared<describe_options>();
    cmd->add_option("DUMP", o->dump, "EEPROM dump file")->required();
    cmd->add_option("-o,--output", o->output,
                    "description file to write (default: -, standard output)");
    cmd->add_flag("--strict", o->strict,
                  "refuse a dump longer than the EEPROM's 4954 bytes (default: describe its "
                  "first 4954 bytes, say how many were left out, and exit with status 1)");
    return [o] { return describe(*o); };
}

} // namespace commands
