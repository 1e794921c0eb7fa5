// diff: compares two dumps block by block and field by field.
#include <memory>
#include <string>

#include "cli/errors.h"
#include "commands/table.h"
#include "dump/diff.h"
#include "files/dump_file.h"
#include "files/output.h"
#include "report/json.h"

namespace commands {
namespace {

// Reads two dumps, compares them into one result and prints it as JSON or text. The exit status
// depends on that result and not on the output form.
struct diff_options {
    std::string a;
    std::string b;
    bool json_output = false;
};

int diff(const diff_options &o)
{
    // Read in separate statements, so if both files are bad the error is about the first.
    const files::dump_file a = files::read_dump(o.a);
    const files::dump_file b = files::read_dump(o.b);
    const dump::dump_diff d = dump::diff_dumps(a, b);
    if (o.json_output) {
        nlohmann::json doc = dump::diff_json(d);
        doc["schema_version"] = report::JSON_SCHEMA_VERSION;
        files::print(report::dumped(doc, 2) + "\n");
    } else {
        files::print(dump::diff_text(d));
    }
    // Follows same_decoding alone: dumps whose bytes differ still give EXIT_OK if this flag is
    // set.
    return d.same_decoding ? cli::EXIT_OK : cli::EXIT_FAILED;
}

} // namespace

executor add_diff(CLI::App *cmd)
{
    // The lambda holds a share, so the bound members outlive this function.
    auto o = std::make_shared<diff_options>();
    cmd->add_option("A", o->a, "first EEPROM dump")->required();
    cmd->add_option("B", o->b, "second EEPROM dump")->required();
    cmd->add_flag("--json", o->json_output, "print one JSON document instead of the text");
    return [o] { return diff(*o); };
}

} // namespace commands
