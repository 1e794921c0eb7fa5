// build: writes a dump from a JSON description of its blocks.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bounded_read.h"
#include "commands.h"
#include "dump_builder.h"
#include "input_error.h"

namespace tool {
namespace {

using nlohmann::json;

struct build_options {
    std::string description;
    std::string output;
};

constexpr size_t BASE_DEPTH_LIMIT = 8; // descriptions built on descriptions
// A description is a few kilobytes; its deepest member (a mesh row's value) sits at
// depth 4. Anything beyond these is no description, and is refused before it is held
// or walked.
constexpr size_t DESCRIPTION_SIZE_LIMIT = 4 * 1024 * 1024;
constexpr int DESCRIPTION_DEPTH_LIMIT = 32;

json parse_description(const std::string &path)
{
    const bounded_bytes file = read_bounded(path, DESCRIPTION_SIZE_LIMIT, "description");
    if (file.more) {
        throw input_error(path + ": larger than " + std::to_string(DESCRIPTION_SIZE_LIMIT) +
                          " bytes, too large for a description");
    }
    // The parser gives each value's depth; stopping at the limit keeps every later walk
    // over the document (merge, checks, destruction) shallow.
    const json::parser_callback_t depth_check = [&path](int depth, json::parse_event_t, json &) {
        if (depth > DESCRIPTION_DEPTH_LIMIT) {
            throw input_error(path + ": nested more than " +
                              std::to_string(DESCRIPTION_DEPTH_LIMIT) + " levels deep");
        }
        return true;
    };
    try {
        return json::parse(file.bytes.begin(), file.bytes.end(), depth_check);
    } catch (const json::parse_error &e) {
        throw input_error(path + ": not JSON: " + e.what());
    }
}

// One description as written, its keys checked.
json checked_description(const std::string &path)
{
    json description = parse_description(path);
    try {
        dump::check_known_keys(description);
    } catch (const input_error &e) {
        throw input_error(path + ": " + e.what());
    }
    return description;
}

// A description may start from another ("base": file beside it) and change only what
// it names; its own members replace the base's, member by member. The chain is read
// first, at most 8 bases deep, then merged from its far end.
json load_description(const std::string &path)
{
    std::vector<json> chain = {checked_description(path)};
    std::string at = path;
    while (chain.back().is_object() && chain.back().contains("base")) {
        const json &top = chain.back();
        if (!top["base"].is_string()) {
            throw input_error(at + ": base: expected a file name");
        }
        if (chain.size() > BASE_DEPTH_LIMIT) {
            throw input_error(at + ": base: more than 8 levels deep (a loop?)");
        }
        at = (std::filesystem::path(at).parent_path() / top["base"].get<std::string>()).string();
        chain.back().erase("base");
        chain.push_back(checked_description(at));
    }
    json merged = std::move(chain.back());
    for (size_t i = chain.size() - 1; i-- > 0;) {
        merged.merge_patch(chain[i]);
    }
    return merged;
}

int run_build(const build_options &o)
{
    const json description = load_description(o.description);
    std::vector<uint8_t> bytes;
    try {
        bytes = dump::build_dump(description, std::filesystem::path(o.description).parent_path());
    } catch (const input_error &e) {
        throw input_error(o.description + ": " + e.what());
    }
    write_file(o.output, std::string(bytes.begin(), bytes.end()));
    return EXIT_OK;
}

} // namespace

command add_build_command(CLI::App &app)
{
    auto o = std::make_shared<build_options>();
    CLI::App *cmd = app.add_subcommand(
        "build", "Write a 4954-byte dump from a JSON description of its blocks.");
    cmd->add_option("DESCRIPTION", o->description, "JSON description")->required();
    cmd->add_option("-o,--output", o->output, "dump file to write")->required();
    return {cmd, [o] { return run_build(*o); }};
}

} // namespace tool
