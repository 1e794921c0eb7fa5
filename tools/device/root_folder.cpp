// The temporary device root: made with mkdtemp, removed at the end, also from a signal
// handler, which may only make system calls that are safe there (open, getdents64,
// unlink, rmdir, close): no allocation, no std::filesystem.
#include "device/root_folder.h"

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include <dirent.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include "cli/errors.h"
#include "beneath_root.h"
#include "files/path_text.h"

namespace device {
namespace {

constexpr const char TEMPORARY_NAME[] = "zorbel-device-XXXXXX";
// Without TMPDIR: the memory file system when the system has one, as the root lives for
// one run only and its folders cost a disk's metadata writes to make and remove (about
// a millisecond a run where /tmp is on a disk); else /tmp.
constexpr const char MEMORY_TEMPORARY_FOLDER[] = "/dev/shm";
constexpr const char DEFAULT_TEMPORARY_FOLDER[] = "/tmp";
constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
// The device root holds data/misc/camera/: four levels below the root; deeper ones
// are not ours and are left.
constexpr int REMOVED_LEVELS_MAX = 8;
// Passes over a folder: removing entries while reading it may hide some from the read.
constexpr int PASSES_MAX = 4;

// The temporary root for the handler, written before the handlers are set.
std::array<char, PATH_MAX> handler_root{};
// The process that made the root: a worker forked from it inherits the handler, and a
// worker ended by a signal must not remove the root its parent still writes into.
pid_t handler_owner = 0;

void empty_folder(int dir, int level);

// A file goes with unlink; a folder (which unlink refuses) once it is emptied.
// NOLINTNEXTLINE(misc-no-recursion): at most REMOVED_LEVELS_MAX levels
bool remove_entry(int dir, const char *name, int level)
{
    if (::unlinkat(dir, name, 0) == 0) {
        return true;
    }
    if ((errno != EISDIR && errno != EPERM) || level >= REMOVED_LEVELS_MAX) {
        return false;
    }
    const int sub = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) {
        return false;
    }
    empty_folder(sub, level + 1);
    (void)::close(sub);
    return ::unlinkat(dir, name, AT_REMOVEDIR) == 0;
}

// Removes what the folder holds; only system calls, a fixed buffer on the stack.
// NOLINTNEXTLINE(misc-no-recursion): at most REMOVED_LEVELS_MAX levels
void empty_folder(int dir, int level)
{
    alignas(dirent64) std::array<char, 2048> buffer{};
    for (int pass = 0; pass < PASSES_MAX; ++pass) {
        bool removed = false;
        (void)::lseek(dir, 0, SEEK_SET);
        ssize_t n = 0;
        while ((n = ::getdents64(dir, buffer.data(), buffer.size())) > 0) {
            for (ssize_t at = 0; at < n;) {
                dirent64 entry{};
                std::memcpy(&entry, buffer.data() + at, offsetof(dirent64, d_name));
                const char *name = buffer.data() + at + offsetof(dirent64, d_name);
                at += entry.d_reclen;
                if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
                    continue;
                }
                removed = remove_entry(dir, name, level) || removed;
            }
        }
        if (!removed) {
            return;
        }
    }
}

void remove_tree(const char *root)
{
    const int dir = ::open(root, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir >= 0) {
        empty_folder(dir, 0);
        (void)::close(dir);
    }
    (void)::rmdir(root);
}

void remove_and_end(int signal_number)
{
    if (::getpid() == handler_owner) {
        remove_tree(handler_root.data());
    }
    (void)std::signal(signal_number, SIG_DFL);
    // Delivered once the handler returns (the signal is blocked inside it): the
    // process ends as the signal would have ended it.
    (void)std::raise(signal_number);
}

// The folder the temporary root is made in: TMPDIR's, else the memory file system's
// when it is a folder this process may write, else /tmp.
std::string temporary_folder()
{
    const char *tmpdir = std::getenv("TMPDIR");
    if (tmpdir != nullptr && *tmpdir != '\0') {
        return tmpdir;
    }
    struct stat st {};
    if (::stat(MEMORY_TEMPORARY_FOLDER, &st) == 0 && S_ISDIR(st.st_mode) &&
        ::access(MEMORY_TEMPORARY_FOLDER, W_OK | X_OK) == 0) {
        return MEMORY_TEMPORARY_FOLDER;
    }
    return DEFAULT_TEMPORARY_FOLDER;
}

void set_handlers(void (*handler)(int))
{
    for (const int s : ENDING_SIGNALS) {
        (void)std::signal(s, handler);
    }
}

} // namespace

root_folder::root_folder(const std::string &option, bool on_signals) : path_(option)
{
    if (option.empty()) {
        make_temporary(on_signals);
    } else {
        std::error_code ec;
        std::filesystem::create_directories(path_, ec);
        if (ec) {
            throw cli::input_error(path_.string() +
                                   ": cannot make the device folder: " + ec.message());
        }
    }
    folder_ = std::make_unique<hostemu::held_folder>(path_);
    if (folder_->fd() < 0) {
        const int error = folder_->error();
        remove_temporary();
        throw cli::input_error(path_.string() + ": cannot open the device folder: " +
                               hostemu::beneath_error_text(error));
    }
}

void root_folder::make_temporary(bool on_signals)
{
    const std::string folder = temporary_folder();
    std::string pattern = folder + "/" + TEMPORARY_NAME;
    if (pattern.size() >= handler_root.size()) {
        throw cli::input_error(files::shown_name(folder) +
                               ": too long a path for the temporary device root");
    }
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw cli::input_error(files::shown_name(folder) +
                               ": cannot make the temporary device root: " + std::strerror(errno));
    }
    path_ = pattern;
    temporary_ = true;
    if (!on_signals) {
        return;
    }
    std::memcpy(handler_root.data(), pattern.c_str(), pattern.size() + 1);
    handler_owner = ::getpid();
    on_signals_ = true;
    set_handlers(remove_and_end);
}

void root_folder::remove_temporary() const
{
    if (!temporary_) {
        return;
    }
    if (on_signals_) {
        set_handlers(SIG_DFL);
    }
    remove_tree(path_.c_str());
}

root_folder::~root_folder()
{
    folder_.reset();
    remove_temporary();
}

} // namespace device
