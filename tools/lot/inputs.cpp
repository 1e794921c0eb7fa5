// Gathering the inputs: folders walked depth first, each folder's entries in sorted
// order; a missing path or a folder without dumps is kept as an input error.
#include "lot/inputs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <set>
#include <system_error>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace lot {
namespace {

namespace fs = std::filesystem;

constexpr const char STDIN_ARGUMENT[] = "-";

// The folders a walk has entered, by device and inode: a link back to a folder above
// is walked once, not without end.
using walked_set = std::set<std::pair<dev_t, ino_t>>;

struct found {
    std::string name;
    bool folder;
};

// What a folder's entry is, a link's as what it leads to; false for neither a folder nor
// a regular file, or what cannot be looked at.
bool kind_of(DIR *folder, const dirent &e, bool &is_folder)
{
    if (e.d_type == DT_DIR || e.d_type == DT_REG) {
        is_folder = e.d_type == DT_DIR;
        return true;
    }
    struct stat st {};
    if ((e.d_type != DT_LNK && e.d_type != DT_UNKNOWN) ||
        ::fstatat(dirfd(folder), e.d_name, &st, 0) != 0) {
        return false;
    }
    is_folder = S_ISDIR(st.st_mode);
    return is_folder || S_ISREG(st.st_mode);
}

// The folders and regular files in dir, by name (the kernel's own entries, not a path
// made of each); 0, or the errno of what failed.
int read_folder(const fs::path &dir, std::vector<found> &entries)
{
    DIR *folder = ::opendir(dir.c_str());
    if (folder == nullptr) {
        return errno;
    }
    int error = 0;
    for (;;) {
        errno = 0;
        const dirent *e = ::readdir(folder);
        if (e == nullptr) {
            error = errno;
            break;
        }
        bool is_folder = false;
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0 &&
            kind_of(folder, *e, is_folder)) {
            entries.push_back({e->d_name, is_folder});
        }
    }
    (void)::closedir(folder); // read only
    return error;
}

// Adds every regular file under dir; false when the walk found none. Recursive: one
// frame a folder level, as deep as the file system lets paths go.
// NOLINTNEXTLINE(misc-no-recursion)
bool add_folder(const fs::path &dir, input_list &list, walked_set &walked)
{
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0 && !walked.emplace(st.st_dev, st.st_ino).second) {
        return true; // already walked: its dumps are in the list
    }
    std::vector<found> entries;
    const int error = read_folder(dir, entries);
    if (error != 0) {
        list.add(dir.string(), dir.string() + ": cannot read the folder: " +
                                   std::system_category().message(error));
        return true;
    }
    std::sort(entries.begin(), entries.end(),
              [](const found &a, const found &b) { return a.name < b.name; });
    bool any = false;
    size_t folder = SIZE_MAX;
    for (const found &e : entries) {
        if (e.folder) {
            any = add_folder(dir / e.name, list, walked) || any;
            continue;
        }
        if (folder == SIZE_MAX) {
            folder = list.add_folder(dir.string());
        }
        list.add_file(folder, e.name);
        any = true;
    }
    return any;
}

void add_argument(const std::string &arg, input_list &list)
{
    std::error_code ec;
    const fs::file_status st = fs::status(arg, ec);
    if (!fs::is_directory(st)) {
        list.add(arg); // a file, or what reading it will name
        return;
    }
    walked_set walked;
    if (!add_folder(arg, list, walked)) {
        list.add(arg, arg + ": no dumps in the folder");
    }
}

} // namespace

std::string input_list::path(size_t i) const
{
    const entry &e = entries_.at(i);
    const char *name = names_.data() + e.name;
    if (e.folder == NO_FOLDER) {
        return name;
    }
    // As fs::path's / joins a folder and a name in it: one separator between them.
    const std::string &folder = folders_[e.folder];
    std::string out;
    out.reserve(folder.size() + 1 + std::strlen(name));
    out += folder;
    if (!folder.empty() && folder.back() != '/') {
        out += '/';
    }
    out += name;
    return out;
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

input_list gather_inputs(const std::vector<std::string> &arguments, std::istream &in)
{
    input_list list;
    for (const std::string &arg : arguments) {
        if (arg != STDIN_ARGUMENT) {
            add_argument(arg, list);
            continue;
        }
        const size_t before = list.size();
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            if (!line.empty()) {
                add_argument(line, list);
            }
        }
        if (list.size() == before) {
            list.add(arg, arg + ": no paths on standard input");
        }
    }
    return list;
}

} // namespace lot
