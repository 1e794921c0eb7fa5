// Gathering the inputs: folders walked depth first, each folder's entries in sorted
// order; a missing path, an entry that is no file to read, a folder without dumps and
// a path on standard input that cannot be one are kept as input errors.
#include "lot/inputs.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <set>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include "beneath_root.h"
#include "cli/errors.h"
#include "files/path_text.h"

namespace lot {
namespace {

namespace fs = std::filesystem;

constexpr const char STDIN_ARGUMENT[] = "-";
// The longest path the system takes, without its terminating NUL.
constexpr size_t PATH_BYTES_MAX = PATH_MAX - 1;

// The folders a walk has entered, by device and inode: a link back to a folder above
// is walked once, not without end.
using walked_set = std::set<std::pair<dev_t, ino_t>>;

struct walk {
    const input_options &options;
    input_list &list;
    walked_set walked;
};

bool name_wanted(const input_options &o, const std::string &name)
{
    return o.globs.empty() ||
           std::any_of(o.globs.begin(), o.globs.end(), [&](const std::string &g) {
               return ::fnmatch(g.c_str(), name.c_str(), 0) == 0;
           });
}

struct found {
    std::string name;
    bool folder = false;
    std::string problem; // why it is no file to read; empty for a file or a folder
};

// What a folder's entry is, links followed: a folder, a regular file, or the problem.
found look_at(const fs::path &dir, const std::string &name)
{
    const fs::path path = dir / name;
    found f{name, false, {}};
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        f.folder = S_ISDIR(st.st_mode);
        if (!f.folder && !S_ISREG(st.st_mode)) {
            f.problem = hostemu::file_kind_text(st.st_mode) + ", not a regular file";
        }
        return f;
    }
    const int error = errno;
    struct stat link {};
    const bool is_link = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    if (is_link && error == ENOENT) {
        f.problem = "a link to nothing";
    } else if (is_link && error == ELOOP) {
        f.problem = "a link that loops";
    } else if (error == ENOENT) {
        f.problem = "no such file (gone while the folder was read)";
    } else {
        f.problem = std::string("cannot read: ") + std::strerror(error);
    }
    return f;
}

// The folder's entries in sorted order, by the names the kernel gives (no path made of
// each), or nothing with the reason in problem. The listing gives most entries' kinds
// without a call of their own; only links and the rest are looked at one by one.
std::vector<found> entries_of(const fs::path &dir, std::string &problem)
{
    std::vector<found> entries;
    DIR *folder = ::opendir(dir.c_str());
    int error = folder == nullptr ? errno : 0;
    while (folder != nullptr) {
        errno = 0;
        const dirent *e = ::readdir(folder);
        if (e == nullptr) {
            error = errno;
            break;
        }
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) {
            continue;
        }
        if (e->d_type == DT_REG || e->d_type == DT_DIR) {
            entries.push_back({e->d_name, e->d_type == DT_DIR, {}});
        } else {
            entries.push_back(look_at(dir, e->d_name));
        }
    }
    if (folder != nullptr) {
        (void)::closedir(folder); // read only
    }
    if (error != 0) {
        problem = "cannot read the folder: " + std::system_category().message(error);
        return {};
    }
    // Sorted through their places, so that the sort moves numbers rather than entries
    // (a folder of a lot holds thousands); the names in a folder differ, so the order is
    // the same as the entries' own sort.
    std::vector<size_t> order(entries.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return entries[a].name < entries[b].name; });
    std::vector<found> sorted;
    sorted.reserve(entries.size());
    for (const size_t i : order) {
        sorted.push_back(std::move(entries[i]));
    }
    return sorted;
}

// Adds every entry under dir but the folders: the wanted regular files as dumps, the
// wanted others as errors. False when it added nothing at all. Recursive: one frame a
// folder level, as deep as the file system lets paths go.
// NOLINTNEXTLINE(misc-no-recursion)
bool add_folder(const fs::path &dir, walk &w)
{
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0 && !w.walked.emplace(st.st_dev, st.st_ino).second) {
        return true; // already walked: its dumps are in the list
    }
    std::string problem;
    const std::vector<found> entries = entries_of(dir, problem);
    if (!problem.empty()) {
        w.list.add(dir.string(), files::shown_name(dir.string()) + ": " + problem);
        return true;
    }
    bool any = false;
    size_t folder = SIZE_MAX;
    for (const found &e : entries) {
        if (e.folder) {
            any = add_folder(dir / e.name, w) || any;
            continue;
        }
        if (!name_wanted(w.options, e.name)) {
            continue;
        }
        any = true;
        if (!e.problem.empty()) {
            const std::string path = (dir / e.name).string();
            w.list.add(path, files::shown_name(path) + ": " + e.problem);
            continue;
        }
        if (folder == SIZE_MAX) {
            folder = w.list.add_folder(dir.string());
        }
        w.list.add_file(folder, e.name);
    }
    return any;
}

std::string globs_text(const std::vector<std::string> &globs)
{
    std::string out;
    for (const std::string &g : globs) {
        out += (out.empty() ? "" : " or ") + files::excerpt(g);
    }
    return out;
}

void add_argument(const std::string &arg, const input_options &o, input_list &list)
{
    std::error_code ec;
    const fs::file_status st = fs::status(arg, ec);
    if (!fs::is_directory(st)) {
        list.add(arg); // a file, or what reading it will name
        return;
    }
    walk w{o, list, {}};
    if (!add_folder(arg, w)) {
        list.add(arg, files::shown_name(arg) + ": no dumps in the folder" +
                          (o.globs.empty() ? "" : " matching " + globs_text(o.globs)));
    }
}

// The list on standard input, record by record: a record ends at the separator (a
// newline, or a NUL with -0) or at the end of the input. At most PATH_BYTES_MAX bytes
// of a record are held; a longer one is read to its end and said to be too long.
class list_reader {
  public:
    list_reader(std::istream &in, char separator) : in_(in), separator_(separator) {}

    // False at the end of the list.
    bool next(std::string &record, bool &too_long)
    {
        record.clear();
        too_long = false;
        bool any = false;
        for (;;) {
            if (at_ == held_ && !refill()) {
                return any;
            }
            any = true;
            const char c = buffer_[at_++];
            if (c == separator_) {
                return true;
            }
            if (record.size() < PATH_BYTES_MAX) {
                record += c;
            } else {
                too_long = true;
            }
        }
    }

  private:
    bool refill()
    {
        // One byte past the bound tells a longer list from one that ends there.
        const size_t room = std::min(buffer_.size(), LIST_BYTES_MAX + 1 - read_);
        in_.read(buffer_.data(), static_cast<std::streamsize>(room));
        held_ = static_cast<size_t>(in_.gcount());
        at_ = 0;
        read_ += held_;
        if (read_ > LIST_BYTES_MAX) {
            throw cli::input_error(
                std::string(STDIN_ARGUMENT) + ": the list on standard input goes on past " +
                std::to_string(LIST_BYTES_MAX) + " bytes (a list holds at most " +
                std::to_string(LIST_PATHS_MAX) + " paths in " + std::to_string(LIST_BYTES_MAX) +
                " bytes)");
        }
        return held_ > 0;
    }

    std::istream &in_;
    char separator_;
    std::array<char, 64 * 1024> buffer_{};
    size_t held_ = 0;
    size_t at_ = 0;
    size_t read_ = 0;
};

// The paths on standard input, each added as an argument; a record that can be no path
// is an input error of its own.
void add_list(const input_options &o, std::istream &in, input_list &list)
{
    list_reader reader(in, o.null_separated ? '\0' : '\n');
    const char *unit = o.null_separated ? "path" : "line";
    const size_t before = list.size();
    size_t paths = 0;
    std::string record;
    bool too_long = false;
    for (size_t number = 1; reader.next(record, too_long); ++number) {
        if (!o.null_separated && !record.empty() && record.back() == '\r') {
            record.pop_back();
        }
        if (record.empty() && !too_long) {
            continue;
        }
        if (++paths > LIST_PATHS_MAX) {
            throw cli::input_error(std::string(STDIN_ARGUMENT) +
                                   ": the list on standard input holds more than " +
                                   std::to_string(LIST_PATHS_MAX) + " paths");
        }
        const std::string where =
            std::string(STDIN_ARGUMENT) + ": " + unit + " " + std::to_string(number) + ": ";
        if (too_long) {
            list.add(STDIN_ARGUMENT, where + "longer than " + std::to_string(PATH_BYTES_MAX) +
                                         " bytes, the longest path");
        } else if (record.find('\0') != std::string::npos) {
            list.add(STDIN_ARGUMENT,
                     where + "holds a NUL byte (a list of NUL-separated paths needs -0)");
        } else {
            add_argument(record, o, list);
        }
    }
    if (list.size() == before) {
        list.add(STDIN_ARGUMENT, std::string(STDIN_ARGUMENT) + ": no paths on standard input");
    }
}

} // namespace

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

input_list gather_inputs(const std::vector<std::string> &arguments, const input_options &o,
                         std::istream &in)
{
    input_list list;
    for (const std::string &arg : arguments) {
        if (arg == STDIN_ARGUMENT) {
            add_list(o, in, list);
        } else {
            add_argument(arg, o, list);
        }
    }
    return list;
}

} // namespace lot
