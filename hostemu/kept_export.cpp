// The kept export: the copy of the file, the calls the library makes on it, and its one
// write to the device root. The library's fstat, ftruncate and fchmod reach the ones
// here (camera_calls.h), which act on the kept file's descriptor and pass every other
// to the kernel.
#include "kept_export.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "beneath_root.h"
#include "camera_calls.h"
#include "device_folder.h"

namespace hostemu {
namespace {

constexpr unsigned PERMISSION_BITS = 07777;
// What the library's open asks for, less the creation: the probe of the place.
constexpr int PROBE_FLAGS = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
constexpr int FINAL_FLAGS = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t FINAL_CREATE_MODE = 0600; // until the kept mode is given
constexpr blksize_t KEPT_BLOCK_SIZE = 4096;
constexpr blkcnt_t STAT_BLOCK_BYTES = 512; // st_blocks counts these

// Fixed storage: the calls come inside the library's, which must not allocate. One kept
// export a thread, as the redirect is one a thread (device_folder.cpp).
thread_local bool g_keeping = false;
thread_local kept_export g_state;
thread_local uint8_t g_bytes[KEPT_EXPORT_CAPACITY];
// The file as the lot found it, which the one write at the end changes only where the
// runs did: a write the runs never made could meet a limit theirs did not.
thread_local kept_export g_found;
thread_local uint8_t g_found_bytes[KEPT_EXPORT_CAPACITY];
// A descriptor of this process's own (/dev/null, read only) whose number the kept file
// takes, so that no other open can return it; calls the library never makes on the
// export reach /dev/null.
thread_local int g_fd = -1;
thread_local bool g_open = false;
thread_local int g_access = O_RDONLY;
thread_local bool g_append = false;
thread_local size_t g_offset = 0;
thread_local uid_t g_uid = 0; // the owner a file made by this process has
thread_local gid_t g_gid = 0;
// This process's limit on a file's size (RLIMIT_FSIZE), which the kernel holds the
// file's writes to: a write from there on fails with EFBIG after SIGXFSZ, one that
// crosses it is cut short there.
thread_local rlim_t g_size_limit = RLIM_INFINITY;

// The kernel's answer to a write or a cut past the limit.
ssize_t past_size_limit()
{
    // Ends the process unless it ignores or catches the signal, as the kernel's would.
    (void)kill(getpid(), SIGXFSZ);
    errno = EFBIG;
    return -1;
}

std::runtime_error failed(const std::filesystem::path &root, const char *what, int cause)
{
    return std::runtime_error(export_file(root).string() + ": " + what + ": " +
                              beneath_error_text(cause));
}

// Reads the whole file into the kept bytes; false when it is larger than they hold.
bool read_whole(int fd, uintmax_t size, const std::filesystem::path &root)
{
    if (size > KEPT_EXPORT_CAPACITY) {
        return false;
    }
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, g_bytes + got, static_cast<size_t>(size) - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            const int cause = errno;
            (void)syscall(SYS_close, fd); // opened to be read only
            throw failed(root, "cannot read the export", cause);
        }
        if (n == 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    g_state.size = got;
    return true;
}

// What the library's open would meet at the place: a regular file of one name, read
// into the kept bytes; nothing, in a folder it may write; or neither.
bool take_place(int root_fd, const std::filesystem::path &root)
{
    const int fd = open_beneath(root_fd, EXPORT_FILE_BENEATH, PROBE_FLAGS);
    if (fd < 0) {
        if (errno != ENOENT) {
            return false;
        }
        const int folder =
            open_beneath(root_fd, CAMERA_FOLDER_BENEATH, O_PATH | O_DIRECTORY | O_CLOEXEC);
        const bool writable = folder >= 0 && faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) == 0;
        if (folder >= 0) {
            (void)syscall(SYS_close, folder); // a folder opened with O_PATH
        }
        g_state = kept_export{};
        return writable;
    }
    struct stat st {};
    if (fstatat(fd, "", &st, AT_EMPTY_PATH) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
        (void)syscall(SYS_close, fd); // opened to be looked at only
        return false;
    }
    g_state = kept_export{};
    g_state.exists = true;
    g_state.mode = st.st_mode & PERMISSION_BITS;
    g_state.device = st.st_dev;
    g_state.inode = st.st_ino;
    const bool fits = read_whole(fd, static_cast<uintmax_t>(st.st_size), root);
    (void)syscall(SYS_close, fd); // opened to be read only
    return fits;
}

mode_t current_umask()
{
    const mode_t mask = umask(0);
    (void)umask(mask); // put back at once
    return mask;
}

} // namespace

namespace {

// Keeping from the state the place was found in (g_state, its bytes in g_bytes).
void start_keeping()
{
    g_found = g_state;
    std::copy(g_bytes, g_bytes + g_state.size, g_found_bytes);
    g_fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDONLY | O_CLOEXEC, 0));
    if (g_fd < 0) {
        throw std::runtime_error(std::string("/dev/null: ") + std::strerror(errno));
    }
    g_uid = geteuid();
    g_gid = getegid();
    rlimit size_limit{};
    g_size_limit = getrlimit(RLIMIT_FSIZE, &size_limit) == 0 ? size_limit.rlim_cur : RLIM_INFINITY;
    g_keeping = true;
}

} // namespace

bool keep_export_in_memory(int root_fd, const std::filesystem::path &root)
{
    stop_keeping_export();
    if (!take_place(root_fd, root)) {
        g_state = kept_export{};
        return false;
    }
    start_keeping();
    return true;
}

void keep_new_export_in_memory()
{
    stop_keeping_export();
    g_state = kept_export{};
    start_keeping();
}

bool export_kept()
{
    return g_keeping;
}

kept_export kept_export_state()
{
    return g_state;
}

std::span<const uint8_t> kept_export_bytes()
{
    return {g_bytes, static_cast<size_t>(g_state.size)};
}

void adopt_kept_export(const kept_export &state, std::span<const uint8_t> bytes)
{
    if (bytes.size() > KEPT_EXPORT_CAPACITY || bytes.size() != state.size) {
        throw std::logic_error("a kept export of another size than its bytes");
    }
    g_state = state;
    std::copy(bytes.begin(), bytes.end(), g_bytes);
}

namespace {

// The kept file's bytes that differ from the found file's: [first, end).
void changed_span(size_t &first, size_t &end)
{
    const size_t size = static_cast<size_t>(g_state.size);
    const size_t found = g_found.exists ? static_cast<size_t>(g_found.size) : 0;
    const size_t common = std::min(size, found);
    first = 0;
    while (first < common && g_bytes[first] == g_found_bytes[first]) {
        ++first;
    }
    end = size;
    if (size <= found) {
        while (end > first && g_bytes[end - 1] == g_found_bytes[end - 1]) {
            --end;
        }
    }
}

// Puts the runs' changes into the file opened at the place: the bytes that differ, the
// size where it differs, the mode. 0, or the errno of the failure.
int put_changes(int fd)
{
    size_t first = 0;
    size_t end = 0;
    changed_span(first, end);
    if (end > first && (lseek(fd, static_cast<off_t>(first), SEEK_SET) < 0 ||
                        !write_whole(fd, g_bytes + first, end - first))) {
        return errno;
    }
    const bool resized = !g_found.exists || g_found.size != g_state.size;
    if (resized && syscall(SYS_ftruncate, fd, static_cast<long>(g_state.size)) != 0) {
        return errno;
    }
    const bool new_mode = !g_found.exists || g_found.mode != g_state.mode;
    if (new_mode && syscall(SYS_fchmod, fd, g_state.mode) != 0) {
        return errno;
    }
    return 0;
}

} // namespace

void write_kept_export(int root_fd, const std::filesystem::path &root)
{
    if (!g_state.changed || !g_state.exists) {
        return;
    }
    const int fd = open_beneath(root_fd, EXPORT_FILE_BENEATH, FINAL_FLAGS, FINAL_CREATE_MODE);
    if (fd < 0) {
        throw failed(root, "cannot write the export", errno);
    }
    int cause = 0;
    struct stat st {};
    const bool looked_at = fstatat(fd, "", &st, AT_EMPTY_PATH) == 0;
    if (looked_at && (!S_ISREG(st.st_mode) || st.st_nlink != 1)) {
        cause = S_ISREG(st.st_mode) ? EMLINK : EINVAL; // put there while the lot ran
    } else {
        cause = looked_at ? put_changes(fd) : errno;
    }
    if (syscall(SYS_close, fd) != 0 && cause == 0) {
        cause = errno;
    }
    if (cause != 0) {
        throw failed(root, "cannot write the export", cause);
    }
    g_state.changed = false;
}

void stop_keeping_export()
{
    if (g_fd >= 0) {
        (void)syscall(SYS_close, g_fd); // /dev/null, opened to hold the number
    }
    g_fd = -1;
    g_keeping = false;
    g_open = false;
}

bool is_kept_export_name(const char *beneath)
{
    return g_keeping && std::strcmp(beneath, EXPORT_FILE_BENEATH) == 0;
}

int open_kept_export(int flags, unsigned mode)
{
    if (g_open) {
        errno = EMFILE; // the library opens the export once at a time
        return -1;
    }
    if (!g_state.exists && (flags & O_CREAT) == 0) {
        errno = ENOENT;
        return -1;
    }
    if (g_state.exists && (flags & O_CREAT) != 0 && (flags & O_EXCL) != 0) {
        errno = EEXIST;
        return -1;
    }
    g_access = flags & O_ACCMODE;
    if (!g_state.exists) {
        g_state.exists = true;
        g_state.size = 0;
        g_state.mode = mode & PERMISSION_BITS & ~current_umask();
        g_state.changed = true;
    }
    if ((flags & O_TRUNC) != 0 && g_access != O_RDONLY) {
        g_state.size = 0;
        g_state.changed = true;
    }
    g_append = (flags & O_APPEND) != 0;
    g_offset = 0;
    g_open = true;
    return g_fd;
}

bool is_kept_export_fd(int fd)
{
    return g_keeping && g_open && fd == g_fd;
}

ssize_t write_kept_export_fd(const void *data, size_t size)
{
    if (g_access == O_RDONLY) {
        errno = EBADF;
        return -1;
    }
    if (size == 0) {
        return 0;
    }
    size_t at = g_append ? static_cast<size_t>(g_state.size) : g_offset;
    if (g_size_limit != RLIM_INFINITY) {
        if (at >= g_size_limit) {
            return past_size_limit();
        }
        size = static_cast<size_t>(std::min<rlim_t>(size, g_size_limit - at));
    }
    const size_t n = std::min(size, KEPT_EXPORT_CAPACITY - std::min(at, KEPT_EXPORT_CAPACITY));
    if (n == 0 && size > 0) {
        errno = EFBIG;
        return -1;
    }
    if (at > g_state.size) {
        std::memset(g_bytes + g_state.size, 0, at - static_cast<size_t>(g_state.size));
    }
    std::memcpy(g_bytes + at, data, n);
    at += n;
    g_offset = at;
    g_state.size = std::max<uintmax_t>(g_state.size, at);
    g_state.changed = true;
    return static_cast<ssize_t>(n);
}

void close_kept_export_fd()
{
    g_open = false;
}

int camera_fstat(int fd, struct stat *status)
{
    if (!hostemu::is_kept_export_fd(fd)) {
        return fstatat(fd, "", status, AT_EMPTY_PATH);
    }
    std::memset(status, 0, sizeof *status);
    status->st_mode = S_IFREG | hostemu::g_state.mode;
    status->st_nlink = 1;
    status->st_size = static_cast<off_t>(hostemu::g_state.size);
    status->st_dev = hostemu::g_state.device;
    status->st_ino = hostemu::g_state.inode;
    status->st_uid = hostemu::g_uid;
    status->st_gid = hostemu::g_gid;
    status->st_blksize = hostemu::KEPT_BLOCK_SIZE;
    status->st_blocks = static_cast<blkcnt_t>(
        (hostemu::g_state.size + hostemu::STAT_BLOCK_BYTES - 1) / hostemu::STAT_BLOCK_BYTES);
    return 0;
}

int camera_ftruncate(int fd, off_t length)
{
    if (!hostemu::is_kept_export_fd(fd)) {
        return static_cast<int>(syscall(SYS_ftruncate, fd, static_cast<long>(length)));
    }
    if (hostemu::g_access == O_RDONLY || length < 0) {
        errno = EINVAL;
        return -1;
    }
    if (hostemu::g_size_limit != RLIM_INFINITY &&
        static_cast<rlim_t>(length) > hostemu::g_size_limit) {
        return static_cast<int>(hostemu::past_size_limit());
    }
    if (static_cast<uintmax_t>(length) > hostemu::KEPT_EXPORT_CAPACITY) {
        errno = EFBIG;
        return -1;
    }
    const size_t size = static_cast<size_t>(length);
    if (size > hostemu::g_state.size) {
        std::memset(hostemu::g_bytes + hostemu::g_state.size, 0,
                    size - static_cast<size_t>(hostemu::g_state.size));
    }
    hostemu::g_state.size = size;
    hostemu::g_state.changed = true;
    return 0;
}

int camera_fchmod(int fd, mode_t mode)
{
    if (!hostemu::is_kept_export_fd(fd)) {
        return static_cast<int>(syscall(SYS_fchmod, fd, mode));
    }
    hostemu::g_state.mode = mode & hostemu::PERMISSION_BITS;
    hostemu::g_state.changed = true;
    return 0;
}

} // namespace hostemu
