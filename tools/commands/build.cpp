// build: writes a dump from a JSON description of its blocks.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/errors.h"
#include "commands/table.h"
#include "dump/build.h"
#include "dump/description.h"
#include "files/output.h"
#include "files/path_text.h"

namespace commands {
namespace {

// Loads a JSON description, builds the dump's bytes from it and writes them to the named output.
// Nothing is written unless the whole build succeeds.
struct build_options {
    std::string description;
    std::string output;
};

int build(const build_options &o)
{
    const nlohmann::json description = dump::load_description(o.description);
    std::vector<uint8_t> bytes;
    try {
        // The description's own folder is passed along: boards/a.json gives boards, and a bare
        // a.json gives an empty path.
        bytes = dump::build_dump(description, std::filesystem::path(o.description).parent_path());
    } catch (const cli::input_error &e) {
        throw cli::input_error(files::shown_name(o.description) + ": " + e.what());
    }
    // The string is made from a range, so zero bytes in the dump don't cut it short.
    files::write_file(o.output, std::string(bytes.begin(), bytes.end()));
    return cli::EXIT_OK;
}

} // namespace

executor add_build(CLI::App *cmd)
{
    // The lambda's share keeps the bound options alive after this function returns.
    auto o = std::make_shared<build_options>();
    cmd->add_option("DESCRIPTION", o->description, "JSON description")->required();
    cmd->add_option("-o,--output", o->output, "dump file to write (- for standard output)")
        ->required();
    return [o] { return build(*o); };
}

} // namespace commands
