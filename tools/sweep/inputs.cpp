// The input list's compact storage: folders once, names end to end.
#include "sweep/inputs.h"

#include <stdexcept>

#include <glob.h>

namespace sweep {

std::string input_list::path(size_t i) const
{
    std::string out;
    path(i, out);
    return out;
}

void input_list::path(size_t i, std::string &out) const
{
    const entry &e = entries_.at(i);
    const char *name = names_.data() + e.name;
    if (e.folder == NO_FOLDER) {
        out.assign(name);
        return;
    }
    // The folder's path and the name, joined as fs::path joins them, without its
    // parse of the folder's path for every dump.
    const std::string &folder = folders_[e.folder];
    out.assign(folder);
    if (!out.empty() && out.back() != '/') {
        out += '/';
    }
    out += name;
}

std::string_view input_list::error(size_t i) const
{
    const auto it = errors_.find(i);
    return it == errors_.end() ? std::string_view() : std::string_view(it->second);
}

uint32_t input_list::keep_name(std::string_view name)
{
    if (names_.size() > UINT32_MAX - name.size() - 1) {
        throw std::length_error("input list too long");
    }
    const uint32_t at = static_cast<uint32_t>(names_.size());
    names_.append(name);
    names_.push_back('\0');
    return at;
}

void input_list::add(std::string_view path, std::string_view error)
{
    if (!error.empty()) {
        errors_.emplace(entries_.size(), std::string(error));
    }
    entries_.push_back({NO_FOLDER, keep_name(path)});
}

void input_list::add_file(size_t folder, std::string_view name)
{
    entries_.push_back({static_cast<uint32_t>(folder), keep_name(name)});
}

size_t input_list::add_folder(const std::string &path)
{
    if (folders_.size() >= NO_FOLDER) {
        throw std::length_error("input list too long");
    }
    folders_.push_back(path);
    return folders_.size() - 1;
}

std::vector<std::string> expanded_patterns(const std::vector<std::string> &arguments)
{
    std::vector<std::string> out;
    out.reserve(arguments.size());
    for (const std::string &a : arguments) {
        if (a.find_first_of("*?[") == std::string::npos) {
            out.push_back(a);
            continue;
        }
        glob_t found{};
        if (::glob(a.c_str(), GLOB_NOCHECK, nullptr, &found) == 0) {
            out.insert(out.end(), found.gl_pathv, found.gl_pathv + found.gl_pathc);
        } else {
            out.push_back(a);
        }
        ::globfree(&found);
    }
    return out;
}

} // namespace sweep
