// Reading a description file and the chain of its bases.
#include "dump/description.h"

#include <filesystem>
#include <vector>

#include "cli/errors.h"
#include "dump/description_keys.h"
#include "files/json_file.h"
#include "files/path_text.h"

namespace dump {
namespace {

using nlohmann::json;

constexpr size_t BASE_DEPTH_LIMIT = 8; // descriptions built on descriptions
// A description is a few kilobytes; its deepest member (a mesh row's value) sits at
// depth 4. Anything beyond these is no description, and is refused before it is held
// or walked (merge, checks, destruction).
constexpr size_t DESCRIPTION_SIZE_LIMIT = 4 * 1024 * 1024;
constexpr int DESCRIPTION_DEPTH_LIMIT = 32;

json parse_description(const std::string &path)
{
    return files::read_json_file(path,
                                 {DESCRIPTION_SIZE_LIMIT, DESCRIPTION_DEPTH_LIMIT, "description"});
}

// One description as written, its keys checked.
json checked_description(const std::string &path)
{
    json description = parse_description(path);
    try {
        check_known_keys(description);
    } catch (const cli::input_error &e) {
        throw cli::input_error(files::shown_name(path) + ": " + e.what());
    }
    return description;
}

} // namespace

json load_description(const std::string &path)
{
    std::vector<json> chain = {checked_description(path)};
    std::string at = path;
    while (chain.back().is_object() && chain.back().contains(BASE_KEY)) {
        const json &top = chain.back();
        if (!top[BASE_KEY].is_string()) {
            throw cli::input_error(files::shown_name(at) + ": base: expected a file name");
        }
        if (chain.size() > BASE_DEPTH_LIMIT) {
            throw cli::input_error(files::shown_name(at) +
                                   ": base: more than 8 levels deep (a loop?)");
        }
        at = (std::filesystem::path(at).parent_path() / top[BASE_KEY].get<std::string>()).string();
        chain.back().erase(BASE_KEY);
        chain.push_back(checked_description(at));
    }
    json merged = std::move(chain.back());
    for (size_t i = chain.size() - 1; i-- > 0;) {
        merged.merge_patch(chain[i]);
    }
    return merged;
}

} // namespace dump
