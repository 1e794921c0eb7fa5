// The walk: folders depth first, each folder's entries in sorted order; a missing path,
// an entry that is no file to read, a folder without dumps and a path on standard input
// that cannot be one are kept as input errors. The folders being walked are a stack of
// frames, so that the walk can stop after any folder and go on later.
#include "sweep/walk.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <numeric>
#include <system_error>

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include "beneath_root.h"
#include "cli/errors.h"
#include "files/path_text.h"

namespace sweep {
namespace {

namespace fs = std::filesystem;
using found = input_walk::found;

constexpr const char STDIN_ARGUMENT[] = "-";
// The longest path the system takes, without its terminating NUL.
constexpr size_t PATH_BYTES_MAX = PATH_MAX - 1;

bool name_wanted(const input_options &o, const std::string &name)
{
    return o.globs.empty() ||
           std::any_of(o.globs.begin(), o.globs.end(), [&](const std::string &g) {
               return ::fnmatch(g.c_str(), name.c_str(), 0) == 0;
           });
}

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

std::string globs_text(const std::vector<std::string> &globs)
{
    std::string out;
    for (const std::string &g : globs) {
        out += (out.empty() ? "" : " or ") + files::excerpt(g);
    }
    return out;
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

} // namespace

input_walk::input_walk(const std::vector<std::string> &arguments, const input_options &o,
                       std::istream &in)
    : options_(o)
{
    for (const std::string &arg : arguments) {
        if (arg == STDIN_ARGUMENT) {
            read_list(in);
        } else {
            add_item(item_kind::argument, arg);
        }
    }
}

void input_walk::add_item(item_kind kind, std::string_view text)
{
    if (texts_.size() > UINT32_MAX - text.size() - 1) {
        throw std::length_error("input list too long");
    }
    items_.push_back({kind, static_cast<uint32_t>(texts_.size())});
    texts_.append(text);
    texts_.push_back('\0');
}

// The paths on standard input, each an argument of its own; a record that can be no
// path is an input error of its own.
void input_walk::read_list(std::istream &in)
{
    list_reader reader(in, options_.null_separated ? '\0' : '\n');
    const char *unit = options_.null_separated ? "path" : "line";
    add_item(item_kind::list_first, {});
    size_t paths = 0;
    std::string record;
    bool too_long = false;
    for (size_t number = 1; reader.next(record, too_long); ++number) {
        if (!options_.null_separated && !record.empty() && record.back() == '\r') {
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
            add_item(item_kind::list_error, where + "longer than " +
                                                std::to_string(PATH_BYTES_MAX) +
                                                " bytes, the longest path");
        } else if (record.find('\0') != std::string::npos) {
            add_item(item_kind::list_error,
                     where + "holds a NUL byte (a list of NUL-separated paths needs -0)");
        } else {
            add_item(item_kind::argument, record);
        }
    }
    add_item(item_kind::list_last, {});
}

void input_walk::step()
{
    const size_t before = list_.size();
    while (!done() && list_.size() - before < STEP_INPUTS) {
        if (!frames_.empty()) {
            advance(frames_.back());
        } else {
            take_item(items_[next_item_++]);
        }
    }
}

void input_walk::to_end()
{
    while (!done()) {
        step();
    }
}

void input_walk::take_item(const item &it)
{
    const char *text = texts_.data() + it.text;
    switch (it.kind) {
    case item_kind::argument:
        start_argument(text);
        break;
    case item_kind::list_error:
        list_.add(STDIN_ARGUMENT, text);
        break;
    case item_kind::list_first:
        list_start_ = list_.size();
        break;
    case item_kind::list_last:
        if (list_.size() == list_start_) {
            list_.add(STDIN_ARGUMENT, std::string(STDIN_ARGUMENT) + ": no paths on standard input");
        }
        break;
    }
}

void input_walk::start_argument(const std::string &arg)
{
    if (options_.in_memory != nullptr && options_.in_memory->contains(arg)) {
        list_.add(arg); // a dump given as bytes
        return;
    }
    std::error_code ec;
    const fs::file_status st = fs::status(arg, ec);
    if (!fs::is_directory(st)) {
        list_.add(arg); // a file, or what reading it will name
        return;
    }
    argument_ = arg;
    walked_.clear();
    enter(arg);
}

void input_walk::enter(const fs::path &dir)
{
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0 && !walked_.emplace(st.st_dev, st.st_ino).second) {
        ended(true); // already walked: its dumps are in the list
        return;
    }
    std::string problem;
    std::vector<found> entries = entries_of(dir, problem);
    if (!problem.empty()) {
        list_.add(dir.string(), files::shown_name(dir.string()) + ": " + problem);
        ended(true);
        return;
    }
    frames_.push_back({dir, std::move(entries), 0, SIZE_MAX, false});
}

// Adds the frame's next files, up to its next folder, which it enters; or, past its
// last entry, leaves it.
void input_walk::advance(frame &f)
{
    while (f.next < f.entries.size()) {
        const found &e = f.entries[f.next++];
        if (e.folder) {
            enter(f.dir / e.name); // f may move: frames_ grows
            return;
        }
        if (!name_wanted(options_, e.name)) {
            continue;
        }
        f.any = true;
        if (!e.problem.empty()) {
            const std::string path = (f.dir / e.name).string();
            list_.add(path, files::shown_name(path) + ": " + e.problem);
            continue;
        }
        if (f.folder == SIZE_MAX) {
            f.folder = list_.add_folder(f.dir.string());
        }
        list_.add_file(f.folder, e.name);
    }
    const bool any = f.any;
    frames_.pop_back();
    ended(any);
}

// A folder done (or refused at once); any: something was added beneath it, or it counts
// as if so. The argument itself without dumps is an input error.
void input_walk::ended(bool any)
{
    if (!frames_.empty()) {
        frames_.back().any = frames_.back().any || any;
        return;
    }
    if (!any) {
        list_.add(argument_,
                  files::shown_name(argument_) + ": no dumps in the folder" +
                      (options_.globs.empty() ? "" : " matching " + globs_text(options_.globs)));
    }
}

} // namespace sweep
