// openat2 beneath a root, and the walk that does the same with O_NOFOLLOW where the
// kernel has no openat2.
#include "beneath_root.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace hostemu {
namespace {

std::atomic<beneath_way> g_way{beneath_way::best};
// Set once openat2 has answered ENOSYS: the walk from then on.
std::atomic<bool> g_openat2_missing{false};

// One component of the walk, with its terminator. Per thread, and not on the stack:
// the open redirect runs inside the library's calls, whose stack is measured. A
// program's own thread-local storage takes no allocation.
thread_local char g_component[NAME_MAX + 1];

constexpr int FOLDER_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;
constexpr mode_t FOLDER_MODE = 0777; // as the umask leaves it, as mkdir(1) makes it

// The system calls themselves: the emulated host provides its own open, which must
// not run for the opens it makes.
int sys_openat(int dir, const char *path, int flags, mode_t mode)
{
    return static_cast<int>(syscall(SYS_openat, dir, path, flags, mode));
}

void close_keeping_errno(int fd)
{
    const int error = errno;
    (void)syscall(SYS_close, fd); // a descriptor of a failed open, or one only walked through
    errno = error;
}

bool is_dot_dot(const char *component, size_t size)
{
    return size == 2 && component[0] == '.' && component[1] == '.';
}

// True when relative may be opened beneath a root at all: not absolute, not empty, no
// ".." component (openat2 would allow one that stays inside; neither way does here).
bool stays_beneath(const char *relative)
{
    if (relative[0] == '/') {
        errno = EXDEV;
        return false;
    }
    if (relative[0] == '\0') {
        errno = ENOENT;
        return false;
    }
    const char *p = relative;
    while (*p != '\0') {
        const char *end = std::strchr(p, '/');
        const size_t size = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
        if (is_dot_dot(p, size)) {
            errno = EXDEV;
            return false;
        }
        p += size;
        while (*p == '/') {
            ++p;
        }
    }
    return true;
}

// Out of line, as they are needed only when an open failed or gave a link: their
// status records stay off the walk's frame, which the library's calls measure.
__attribute__((noinline)) bool is_link_at(int dir, const char *name)
{
    struct stat st {};
    return fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

__attribute__((noinline)) bool is_link(int fd)
{
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISLNK(st.st_mode);
}

// The kernel's own resolution. With O_PATH and O_NOFOLLOW openat2 hands out the link
// itself, so O_NOFOLLOW is left to RESOLVE_NO_SYMLINKS, which refuses every link.
int open_by_openat2(int root_fd, const char *relative, int flags, mode_t mode)
{
    open_how how{};
    how.flags = static_cast<uint64_t>(static_cast<unsigned>(flags & ~O_NOFOLLOW));
    // openat2 refuses a mode without O_CREAT or O_TMPFILE.
    const bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    how.mode = creates ? (mode & 07777u) : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    return static_cast<int>(syscall(SYS_openat2, root_fd, relative, &how, sizeof how));
}

// One component at a time from the root: every folder on the way opened with O_PATH,
// O_DIRECTORY and O_NOFOLLOW, the last component with O_NOFOLLOW. A link on the way
// shows as ENOTDIR there and is told as ELOOP, as openat2 tells it.
int open_by_walk(int root_fd, const char *relative, int flags, mode_t mode)
{
    int dir = root_fd;
    const char *p = relative;
    for (;;) {
        const char *end = std::strchr(p, '/');
        const size_t size = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
        const char *next = p + size;
        while (*next == '/') {
            ++next;
        }
        const bool last = *next == '\0';
        if (size >= sizeof g_component) {
            if (dir != root_fd) {
                close_keeping_errno(dir);
            }
            errno = ENAMETOOLONG;
            return -1;
        }
        std::memcpy(g_component, p, size);
        g_component[size] = '\0';
        // A trailing slash asks for a folder, as it does of open.
        const int own_flags = last ? (flags | O_NOFOLLOW | (end != nullptr ? O_DIRECTORY : 0))
                                   : FOLDER_FLAGS | O_NOFOLLOW;
        int fd = sys_openat(dir, g_component, own_flags, last ? mode : 0);
        if (fd < 0 && errno == ENOTDIR && is_link_at(dir, g_component)) {
            errno = ELOOP;
        }
        if (fd >= 0 && last && (flags & O_PATH) != 0 && is_link(fd)) {
            close_keeping_errno(fd); // O_PATH with O_NOFOLLOW opens the link itself
            errno = ELOOP;
            fd = -1;
        }
        if (dir != root_fd) {
            close_keeping_errno(dir);
        }
        if (fd < 0 || last) {
            return fd;
        }
        dir = fd;
        p = next;
    }
}

} // namespace

int open_beneath(int root_fd, const char *relative, int flags, mode_t mode)
{
    if (!stays_beneath(relative)) {
        return -1;
    }
    const beneath_way way = g_way.load(std::memory_order_relaxed);
    if (way == beneath_way::walk ||
        (way == beneath_way::best && g_openat2_missing.load(std::memory_order_relaxed))) {
        return open_by_walk(root_fd, relative, flags, mode);
    }
    const int fd = open_by_openat2(root_fd, relative, flags, mode);
    if (fd < 0 && errno == ENOSYS && way == beneath_way::best) {
        g_openat2_missing.store(true, std::memory_order_relaxed);
        return open_by_walk(root_fd, relative, flags, mode);
    }
    return fd;
}

int open_beneath(const std::filesystem::path &root, const std::filesystem::path &relative,
                 int flags, mode_t mode)
{
    const int root_fd = sys_openat(AT_FDCWD, root.c_str(), FOLDER_FLAGS, 0);
    if (root_fd < 0) {
        return -1;
    }
    const int fd = open_beneath(root_fd, relative.c_str(), flags, mode);
    close_keeping_errno(root_fd);
    return fd;
}

int stat_beneath(const std::filesystem::path &root, const std::filesystem::path &relative,
                 struct stat &status)
{
    const int root_fd = sys_openat(AT_FDCWD, root.c_str(), FOLDER_FLAGS, 0);
    if (root_fd < 0) {
        return errno;
    }
    const int error = stat_beneath(root_fd, relative.c_str(), status);
    close_keeping_errno(root_fd);
    return error;
}

int stat_beneath(int root_fd, const char *relative, struct stat &status)
{
    const int fd = open_beneath(root_fd, relative, O_PATH | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    const int error = fstat(fd, &status) == 0 ? 0 : errno;
    close_keeping_errno(fd);
    return error;
}

held_folder::held_folder(const std::filesystem::path &dir)
    : fd_(sys_openat(AT_FDCWD, dir.c_str(), FOLDER_FLAGS, 0)), error_(fd_ < 0 ? errno : 0)
{
}

held_folder::~held_folder()
{
    if (fd_ >= 0) {
        (void)syscall(SYS_close, fd_); // a folder opened with O_PATH
    }
}

void make_folders_beneath(const std::filesystem::path &root, int root_fd, const char *relative)
{
    if (!stays_beneath(relative)) {
        throw std::runtime_error((root / relative).string() +
                                 ": cannot make the device folder: " + beneath_error_text(errno));
    }
    std::filesystem::path made = root;
    int dir = root_fd;
    for (const std::filesystem::path &component : std::filesystem::path(relative)) {
        if (component.empty()) {
            continue; // a trailing slash
        }
        made /= component;
        // What stands there already (a link too: mkdir follows none) is opened below,
        // and only a folder of its own opens.
        int sub = -1;
        if (mkdirat(dir, component.c_str(), FOLDER_MODE) == 0 || errno == EEXIST) {
            sub = open_beneath(dir, component.c_str(), FOLDER_FLAGS);
        }
        const int cause = errno;
        if (dir != root_fd) {
            close_keeping_errno(dir);
        }
        if (sub < 0) {
            throw std::runtime_error(
                made.string() + ": cannot make the device folder: " + beneath_error_text(cause));
        }
        dir = sub;
    }
    if (dir != root_fd) {
        close_keeping_errno(dir);
    }
}

void choose_beneath_way(beneath_way way)
{
    g_way.store(way, std::memory_order_relaxed);
}

bool openat2_available()
{
    const int fd = open_by_openat2(AT_FDCWD, ".", FOLDER_FLAGS, 0);
    if (fd < 0) {
        return errno != ENOSYS;
    }
    close_keeping_errno(fd);
    return true;
}

std::string beneath_error_text(int error)
{
    switch (error) {
    case ELOOP:
        return "a link, never followed";
    case EXDEV:
        return "outside the device root";
    case EMLINK:
        return "a file with other names (a hard link), never written";
    case ENOTDIR:
        return "not a folder";
    default:
        return std::system_category().message(error);
    }
}

std::string file_kind_text(mode_t mode)
{
    if (S_ISREG(mode)) {
        return "a regular file";
    }
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISLNK(mode)) {
        return "a link";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "a file of an unknown kind";
}

} // namespace hostemu
