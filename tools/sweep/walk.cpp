// The walk: folders depth first, each folder's entries in sorted order; a missing path,
// an entry that is no file to read, a folder without dumps and a path on standard input
// that cannot be one are kept as input errors. The folders being walked are a stack of
// frames, so that the walk can stop after any folder and go on later.
#include "sweep/walk.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "beneath_root.h"
#include "cli/errors.h"
#include "files/path_text.h"

namespace sweep {
namespace {

using found = input_walk::found;
using found_kind = input_walk::entry_kind;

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

// The folder's path joined with a name, as the input list joins them.
std::string joined(const std::string &folder, std::string_view name)
{
    std::string out = folder;
    if (!out.empty() && out.back() != '/') {
        out += '/';
    }
    out += name;
    return out;
}

// The path without links, or empty when it cannot be resolved.
std::string real_path(const std::string &path)
{
    char *real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) {
        return {};
    }
    std::string out = real;
    std::free(real);
    return out;
}

// Whether inner is folder itself or lies beneath it (both without links).
bool lies_in(const std::string &inner, const std::string &folder)
{
    return inner == folder ||
           (inner.starts_with(folder) && (folder == "/" || inner[folder.size()] == '/'));
}

bool on_proc(int fd)
{
    struct statfs fs {};
    return ::fstatfs(fd, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// What a link in the folder leads to, followed: a file, a folder, or the problem.
found look_at_link(int dir, const std::string &name)
{
    found f{name, found_kind::file, {}};
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, 0) == 0) {
        if (S_ISDIR(st.st_mode)) {
            f.kind = found_kind::folder_link;
            return f;
        }
        if (!S_ISREG(st.st_mode)) {
            f.kind = found_kind::problem;
            f.problem = hostemu::file_kind_text(st.st_mode) + ", not a regular file";
            return f;
        }
        // A file of /proc says it is regular and may never end, or wait for ever.
        const int target = ::openat(dir, name.c_str(), O_PATH | O_CLOEXEC);
        const bool proc = target >= 0 && on_proc(target);
        if (target >= 0) {
            (void)::close(target); // looked at only
        }
        if (proc) {
            f.kind = found_kind::problem;
            f.problem = "a link to a file of /proc, not read";
        }
        f.device = st.st_dev;
        f.inode = st.st_ino;
        return f;
    }
    const int error = errno;
    f.kind = found_kind::problem;
    if (error == ENOENT) {
        f.problem = "a link to nothing";
    } else if (error == ELOOP) {
        f.problem = "a link that loops";
    } else {
        f.problem = std::string("cannot read: ") + std::strerror(error);
    }
    return f;
}

// What an entry the listing gave no kind for is, looked at without following a link.
found look_at(int dir, const std::string &name)
{
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        return {name, found_kind::problem,
                error == ENOENT ? "no such file (gone while the folder was read)"
                                : std::string("cannot read: ") + std::strerror(error)};
    }
    if (S_ISLNK(st.st_mode)) {
        return look_at_link(dir, name);
    }
    if (S_ISDIR(st.st_mode)) {
        return {name, found_kind::folder, {}};
    }
    if (S_ISREG(st.st_mode)) {
        return {name, found_kind::file, {}};
    }
    return {name, found_kind::problem,
            hostemu::file_kind_text(st.st_mode) + ", not a regular file"};
}

// The entries of the open folder dir (taken: closed here) in sorted order, by the names
// the kernel gives, or nothing with the reason in problem. The listing gives most
// entries' kinds without a call of their own; only links and the rest are looked at
// one by one.
std::vector<found> entries_of(int dir, std::string &problem)
{
    std::vector<found> entries;
    DIR *folder = ::fdopendir(dir);
    int error = 0;
    if (folder == nullptr) {
        error = errno;
        (void)::close(dir); // read only
    }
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
            entries.push_back(
                {e->d_name, e->d_type == DT_DIR ? found_kind::folder : found_kind::file, {}});
        } else if (e->d_type == DT_LNK) {
            entries.push_back(look_at_link(::dirfd(folder), e->d_name));
        } else {
            entries.push_back(look_at(::dirfd(folder), e->d_name));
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
            continue;
        }
        add_item(item_kind::argument, arg);
        struct stat st {};
        if (::stat(arg.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            named_.push_back({arg, real_path(arg)});
        }
    }
}

input_walk::~input_walk()
{
    if (argument_fd_ >= 0) {
        (void)::close(argument_fd_); // read only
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

std::vector<std::string_view> input_walk::named() const
{
    std::vector<std::string_view> out;
    for (const item &it : items_) {
        if (it.kind == item_kind::argument) {
            out.emplace_back(texts_.data() + it.text);
        }
    }
    return out;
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
    struct stat st {};
    if (::stat(arg.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        list_.add(arg); // a file, or what reading it will name
        return;
    }
    if (std::none_of(named_.begin(), named_.end(),
                     [&](const named_folder &n) { return n.given == arg; })) {
        named_.push_back({arg, real_path(arg)}); // a folder of the list on standard input
    }
    argument_ = arg;
    path_ = arg;
    enter();
}

void input_walk::add_problem(const std::string &path, const std::string &problem)
{
    list_.add(path, files::shown_name(path) + ": " + problem);
}

// Opens the folder at path_: the argument itself as its path leads (a link there is the
// user's own choice), a folder beneath it from the argument's folder, following no link
// and never leaving it; then reads its entries.
void input_walk::enter()
{
    const bool argument = frames_.empty();
    int fd = -1;
    if (argument) {
        if (argument_fd_ >= 0) {
            (void)::close(argument_fd_); // read only
        }
        argument_fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        fd = argument_fd_ < 0 ? -1 : ::dup(argument_fd_);
    } else {
        const size_t prefix = argument_.size() + (argument_.ends_with('/') ? 0 : 1);
        fd = hostemu::open_beneath(argument_fd_, path_.c_str() + prefix,
                                   O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0) {
        const int error = errno;
        add_problem(path_, "cannot read the folder: " + (error == ELOOP || error == EXDEV
                                                             ? hostemu::beneath_error_text(error)
                                                             : std::string(std::strerror(error))));
        ended(true);
        return;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        (void)::close(fd); // read only
        add_problem(path_, "cannot read the folder: " + std::string(std::strerror(error)));
        ended(true);
        return;
    }
    // A folder beneath itself (a bind mount) would be walked without end.
    if (std::any_of(frames_.begin(), frames_.end(), [&](const frame &f) {
            return f.device == st.st_dev && f.inode == st.st_ino;
        })) {
        (void)::close(fd); // read only
        add_problem(path_, "a folder that loops: it lies in itself");
        ended(true);
        return;
    }
    if (on_proc(fd)) {
        (void)::close(fd); // read only
        add_problem(path_, "a folder of /proc, not walked");
        ended(true);
        return;
    }
    std::string problem;
    std::vector<found> entries = entries_of(fd, problem);
    if (!problem.empty()) {
        add_problem(path_, problem);
        ended(true);
        return;
    }
    frames_.push_back({std::move(entries), 0, path_.size(), st.st_dev, st.st_ino, SIZE_MAX, false});
}

std::string input_walk::folder_link_problem(const std::string &name)
{
    const std::string link = joined(path_, name);
    const std::string target = real_path(link);
    if (target.empty()) {
        return std::string("cannot read: ") + std::strerror(errno);
    }
    const auto in = std::find_if(named_.begin(), named_.end(), [&](const named_folder &n) {
        return !n.real.empty() && lies_in(target, n.real);
    });
    if (in == named_.end()) {
        return "a link to a folder outside the folders walked: " + files::shown_name(target);
    }
    std::string real = in->given;
    if (target.size() > in->real.size()) {
        real = joined(real,
                      std::string_view(target).substr(in->real.size() + (in->real == "/" ? 0 : 1)));
    }
    if (lies_in(real_path(path_), target)) {
        return "a link that loops: to " + files::shown_name(real) + ", a folder it lies in";
    }
    return "a link to a folder: walked as " + files::shown_name(real);
}

// Adds the frame's next files, up to its next folder, which it enters; or, past its
// last entry, leaves it.
void input_walk::advance(frame &f)
{
    path_.resize(f.path_size);
    while (f.next < f.entries.size()) {
        const found &e = f.entries[f.next++];
        if (e.kind == found_kind::folder) {
            if (path_.size() + 1 + e.name.size() > PATH_BYTES_MAX) {
                f.any = true;
                add_problem(joined(path_, e.name), "a folder whose path is longer than " +
                                                       std::to_string(PATH_BYTES_MAX) +
                                                       " bytes, the longest path");
                continue;
            }
            path_ = joined(path_, e.name);
            enter(); // f may move: frames_ grows
            return;
        }
        if (e.kind == found_kind::folder_link) {
            f.any = true;
            add_problem(joined(path_, e.name), folder_link_problem(e.name));
            continue;
        }
        if (!name_wanted(options_, e.name) || left_out(f, e)) {
            continue;
        }
        f.any = true;
        if (e.kind == found_kind::problem) {
            add_problem(joined(path_, e.name), e.problem);
            continue;
        }
        if (f.folder == SIZE_MAX) {
            f.folder = list_.add_folder(path_);
        }
        list_.add_file(f.folder, e.name);
    }
    const bool any = f.any;
    frames_.pop_back();
    ended(any);
}

// Whether the folder's entry is a file the run writes, at its place, or a link to it.
bool input_walk::left_out(const frame &f, const found &e) const
{
    return std::any_of(left_out_.begin(), left_out_.end(), [&](const files::file_place &p) {
        return (p.folder_found && p.folder_device == f.device && p.folder_inode == f.inode &&
                p.name == e.name) ||
               (p.exists && e.inode != 0 && p.device == e.device && p.inode == e.inode);
    });
}

// A folder done (or refused at once); any: something was added beneath it, or it counts
// as if so. The argument itself without dumps is an input error.
void input_walk::ended(bool any)
{
    if (!frames_.empty()) {
        frames_.back().any = frames_.back().any || any;
        return;
    }
    if (argument_fd_ >= 0) {
        (void)::close(argument_fd_); // read only
        argument_fd_ = -1;
    }
    if (!any) {
        list_.add(argument_,
                  files::shown_name(argument_) + ": no dumps in the folder" +
                      (options_.globs.empty() ? "" : " matching " + globs_text(options_.globs)));
    }
}

} // namespace sweep
