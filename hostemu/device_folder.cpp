// The open redirect with its faults and counts, and the property files; everything
// under the device root opened beneath it.
#include "device_folder.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "beneath_root.h"
#include "camera_calls.h"
#include "fixed_names.h"
#include "kept_export.h"

namespace hostemu {
namespace {

// Fixed storage: the redirect runs inside the library's calls, which must neither
// allocate nor take much stack. One redirect a thread: the library's calls come on the
// thread that runs the dump, and threads of one process may run dumps at once, each
// through its own copy of the library (loader.h).
constexpr size_t PATH_CAPACITY = 4096;
constexpr size_t CAMERA_PREFIX_SIZE = sizeof CAMERA_DIR - 1;
thread_local int g_root_fd = -1;        // the folder the camera folder lies beneath; -1: none
thread_local int g_root_error = EACCES; // what opens fail with while there is none
thread_local char g_camera_beneath[PATH_CAPACITY] =
    ""; // the camera folder beneath it; empty: itself
thread_local size_t g_camera_beneath_size = 0;
thread_local char g_mapped[PATH_CAPACITY];
// The status of the file an open gave, from statx straight to the kernel: the C
// library's fstat takes more stack than the library's own frames on 32-bit ARM.
thread_local struct statx g_opened_status;
constexpr unsigned OPENED_STATUS_MASK = STATX_TYPE | STATX_NLINK | STATX_INO;
constexpr int MAX_TRACKED_FDS = 64;
// A property value on the device is shorter than this; a longer file is read this far.
constexpr size_t PROPERTY_VALUE_CAPACITY = 4096;
constexpr mode_t PROPERTY_FILE_MODE = 0644;
constexpr mode_t TEMPORARY_FILE_MODE = 0600; // until it is whole
// Names tried for a temporary property file before giving up: each taken name (by an
// earlier run that died, or planted) costs one more.
constexpr int TEMPORARY_NAME_TRIES = 100;
thread_local int g_tracked_fds[MAX_TRACKED_FDS];
thread_local int g_tracked_count = 0;
thread_local int g_seen_fd = -1; // the descriptor of the last open, while it is open
thread_local write_faults g_faults;
thread_local long g_bytes_written = 0;
thread_local redirect_counts g_counts;

bool tracked(int fd)
{
    for (int i = 0; i < g_tracked_count; ++i) {
        if (g_tracked_fds[i] == fd) {
            return true;
        }
    }
    return false;
}

void track(int fd)
{
    if (g_tracked_count < MAX_TRACKED_FDS) {
        g_tracked_fds[g_tracked_count++] = fd;
    }
}

void forget(int fd)
{
    if (fd == g_seen_fd) {
        g_seen_fd = -1;
    }
    for (int i = 0; i < g_tracked_count; ++i) {
        if (g_tracked_fds[i] == fd) {
            g_tracked_fds[i] = g_tracked_fds[--g_tracked_count];
            return;
        }
    }
}

bool leaves_folder(const char *name)
{
    return std::strcmp(name, "..") == 0 || std::strncmp(name, "../", 3) == 0 ||
           std::strstr(name, "/../") != nullptr;
}

// The path beneath the root of a device path in the camera folder, in g_mapped; false
// (errno set) when there is none.
bool map_camera_path(const char *name)
{
    if (g_root_fd < 0) {
        errno = g_root_error; // never the workstation's own /data
        return false;
    }
    const size_t name_size = std::strlen(name);
    if (leaves_folder(name)) {
        errno = ENOENT;
        return false;
    }
    const size_t separator = g_camera_beneath_size != 0 ? 1 : 0;
    if (g_camera_beneath_size + separator + name_size + 1 > sizeof g_mapped) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(g_mapped, g_camera_beneath, g_camera_beneath_size);
    if (separator != 0) {
        g_mapped[g_camera_beneath_size] = '/';
    }
    std::memcpy(g_mapped + g_camera_beneath_size + separator, name, name_size + 1);
    return true;
}

// Opens name in the camera folder beneath the root; a file with other names is
// refused, as a failed open.
int open_camera_file(int flags, unsigned mode)
{
    const int fd = open_beneath(g_root_fd, g_mapped, flags, mode);
    if (fd < 0) {
        return -1;
    }
    int error = 0;
    if (syscall(SYS_statx, fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, OPENED_STATUS_MASK,
                &g_opened_status) != 0) {
        error = errno;
    } else if ((g_opened_status.stx_mask & OPENED_STATUS_MASK) != OPENED_STATUS_MASK) {
        error = EIO; // a file system that cannot tell its links
    } else if (!S_ISDIR(g_opened_status.stx_mode) && g_opened_status.stx_nlink > 1) {
        error = EMLINK; // written through, it would change the file under its other names
    }
    if (error != 0) {
        (void)syscall(SYS_close, fd); // nothing was done through it
        errno = error;
        return -1;
    }
    return fd;
}

void close_root()
{
    if (g_root_fd >= 0) {
        (void)syscall(SYS_close, g_root_fd); // a folder opened with O_PATH
    }
    g_root_fd = -1;
}

// Opens of the camera folder go beneath root_fd (owned from now on, -1 for none, then
// failing with error) at camera_beneath.
void redirect_beneath(int root_fd, int error, const char *camera_beneath)
{
    const size_t size = std::strlen(camera_beneath);
    if (size + 1 > sizeof g_camera_beneath) {
        throw std::runtime_error(std::string(camera_beneath) + ": camera folder path too long");
    }
    close_root();
    stop_keeping_export(); // kept for the root it was taken from
    g_root_fd = root_fd;
    g_root_error = error;
    std::memcpy(g_camera_beneath, camera_beneath, size + 1);
    g_camera_beneath_size = size;
    while (g_camera_beneath_size > 0 && g_camera_beneath[g_camera_beneath_size - 1] == '/') {
        g_camera_beneath[--g_camera_beneath_size] = '\0';
    }
}

int open_folder(const std::filesystem::path &dir)
{
    return static_cast<int>(
        syscall(SYS_openat, AT_FDCWD, dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
}

std::string property_beneath(const std::string &name)
{
    return std::string(PROPERTY_FOLDER_BENEATH) + "/" + name;
}

// A name that names one file in the property folder: no folder separator, no "." or
// "..".
bool is_property_name(const std::string &name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// A new file beside the property's, made by this process alone (O_EXCL), in the
// folder dir; its name in temp. -1 with errno set when none could be made.
int make_temporary(int dir, const std::string &name, std::string &temp)
{
    static std::atomic<unsigned> serial{0}; // threads of one process make names too
    for (int tries = 0; tries < TEMPORARY_NAME_TRIES; ++tries) {
        temp = "." + name + "." + std::to_string(getpid()) + "." + std::to_string(++serial);
        const int fd = static_cast<int>(
            syscall(SYS_openat, dir, temp.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, TEMPORARY_FILE_MODE));
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

} // namespace

bool write_whole(int fd, const void *data, size_t size)
{
    const auto *bytes = static_cast<const uint8_t *>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = syscall(SYS_write, fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            errno = n == 0 ? EIO : errno; // a write that takes nothing of a file
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

void redirect_camera_dir(const std::filesystem::path &dir)
{
    const int fd = open_folder(dir);
    redirect_beneath(fd, fd < 0 ? errno : 0, "");
}

void stop_camera_redirect()
{
    redirect_beneath(-1, EACCES, "");
}

void set_write_faults(const write_faults &faults)
{
    g_faults = faults;
    g_bytes_written = 0;
}

redirect_counts take_redirect_counts()
{
    const redirect_counts c = g_counts;
    g_counts = redirect_counts{};
    return c;
}

std::filesystem::path camera_folder(const std::filesystem::path &root)
{
    return root / std::filesystem::path(CAMERA_DIR).relative_path();
}

std::filesystem::path property_folder(const std::filesystem::path &root)
{
    return root / PROPERTY_FOLDER_BENEATH;
}

std::filesystem::path export_file(const std::filesystem::path &root)
{
    return root / std::filesystem::path(EXPORT_PATH).relative_path();
}

void prepare_device_root(int root_fd, const std::filesystem::path &root)
{
    make_folders_beneath(root, root_fd, CAMERA_FOLDER_BENEATH);
    make_folders_beneath(root, root_fd, PROPERTY_FOLDER_BENEATH);
    redirect_camera_root(root_fd);
}

void prepare_device_root(const std::filesystem::path &root)
{
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    const held_folder folder(root);
    if (ec || folder.fd() < 0) {
        const std::string cause =
            ec ? ec.message() : std::system_category().message(folder.error());
        throw std::runtime_error(root.string() + ": cannot make the device folder: " + cause);
    }
    prepare_device_root(folder.fd(), root);
}

void redirect_camera_root(int root_fd)
{
    const int own = fcntl(root_fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
        throw std::system_error(errno, std::system_category(), "holding the device root");
    }
    redirect_beneath(own, 0, CAMERA_FOLDER_BENEATH);
}

property_file read_property_file(int root_fd, const std::string &name)
{
    if (!is_property_name(name)) {
        return {std::nullopt, "not a property name"};
    }
    const int fd =
        open_beneath(root_fd, property_beneath(name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return {std::nullopt, errno == ENOENT ? "" : beneath_error_text(errno)};
    }
    struct stat st {};
    const int stat_error = fstat(fd, &st) == 0 ? 0 : errno;
    if (stat_error != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1) {
        (void)syscall(SYS_close, fd); // opened for reading only, and not read
        if (stat_error == 0 && S_ISREG(st.st_mode)) {
            // Read, it would show another file's bytes as the property's value.
            return {std::nullopt, beneath_error_text(EMLINK), false};
        }
        return {std::nullopt, stat_error != 0
                                  ? "cannot be read: " + std::system_category().message(stat_error)
                                  : file_kind_text(st.st_mode) + ", not a regular file"};
    }
    char text[PROPERTY_VALUE_CAPACITY];
    size_t size = 0;
    int error = 0;
    while (size < sizeof text) {
        const ssize_t n = ::read(fd, text + size, sizeof text - size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = errno;
        }
        if (n <= 0) {
            break;
        }
        size += static_cast<size_t>(n);
    }
    (void)syscall(SYS_close, fd); // opened for reading only
    if (error != 0) {
        return {std::nullopt, "cannot be read: " + std::system_category().message(error)};
    }
    return {std::string(text, size), ""};
}

std::optional<std::string> read_property(int root_fd, const std::string &name)
{
    return read_property_file(root_fd, name).value;
}

void write_property(int root_fd, const std::filesystem::path &root, const std::string &name,
                    const std::string &value)
{
    const std::filesystem::path file = property_folder(root) / name;
    const auto failed = [&file](int cause) {
        return std::runtime_error(file.string() +
                                  ": cannot write the property: " + beneath_error_text(cause));
    };
    if (!is_property_name(name)) {
        throw failed(EINVAL);
    }
    const int dir =
        open_beneath(root_fd, PROPERTY_FOLDER_BENEATH, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        throw failed(errno);
    }
    // Renamed over, a file with other names would lose this one, and a reader of the
    // place would have seen the other file's bytes: it is left as it is.
    struct stat there {};
    if (fstatat(dir, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(there.st_mode) &&
        there.st_nlink > 1) {
        (void)syscall(SYS_close, dir); // a folder opened with O_PATH
        throw failed(EMLINK);
    }
    std::string temp;
    const int fd = make_temporary(dir, name, temp);
    if (fd < 0) {
        const int cause = errno;
        (void)syscall(SYS_close, dir); // a folder opened with O_PATH
        throw failed(cause);
    }
    // As a file made by a plain open would be under the usual umask.
    int cause = 0;
    if (fchmod(fd, PROPERTY_FILE_MODE) != 0 || !write_whole(fd, value.data(), value.size())) {
        cause = errno;
    }
    if (syscall(SYS_close, fd) != 0 && cause == 0) {
        cause = errno;
    }
    // The rename replaces whatever stands at the name, and follows no link there.
    if (cause == 0 && renameat(dir, temp.c_str(), dir, name.c_str()) != 0) {
        cause = errno;
    }
    if (cause != 0) {
        (void)unlinkat(dir, temp.c_str(), 0); // the old value stays
    }
    (void)syscall(SYS_close, dir); // a folder opened with O_PATH
    if (cause != 0) {
        throw failed(cause);
    }
}

// Everything outside the camera folder goes straight to the kernel.
int camera_open(const char *path, int flags, unsigned mode)
{
    if (std::strncmp(path, hostemu::CAMERA_DIR, hostemu::CAMERA_PREFIX_SIZE) != 0) {
        return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
    }
    hostemu::export_seen &seen = hostemu::g_counts.seen;
    seen = hostemu::export_seen{};
    seen.attempted = true;
    hostemu::g_seen_fd = -1;
    if (!hostemu::map_camera_path(path + hostemu::CAMERA_PREFIX_SIZE)) {
        seen.open_error = errno;
        return -1;
    }
    ++hostemu::g_counts.opens;
    hostemu::g_counts.open_flags = flags;
    hostemu::g_counts.open_mode = mode;
    const bool kept = hostemu::is_kept_export_name(hostemu::g_mapped);
    const int fd =
        kept ? hostemu::open_kept_export(flags, mode) : hostemu::open_camera_file(flags, mode);
    if (fd < 0) {
        seen.open_error = errno;
        return -1;
    }
    hostemu::track(fd);
    hostemu::g_seen_fd = fd;
    seen.opened = true;
    if (kept) {
        const hostemu::kept_export state = hostemu::kept_export_state();
        seen.device = state.device;
        seen.inode = state.inode;
        return fd;
    }
    seen.device =
        makedev(hostemu::g_opened_status.stx_dev_major, hostemu::g_opened_status.stx_dev_minor);
    seen.inode = static_cast<ino_t>(hostemu::g_opened_status.stx_ino);
    return fd;
}

ssize_t camera_write(int fd, const void *data, size_t size)
{
    if (!hostemu::tracked(fd)) {
        return static_cast<ssize_t>(syscall(SYS_write, fd, data, size));
    }
    ++hostemu::g_counts.writes;
    hostemu::write_faults &f = hostemu::g_faults;
    if (f.interrupted_writes > 0) {
        --f.interrupted_writes;
        errno = EINTR;
        return -1;
    }
    if (f.failing_after >= 0 && hostemu::g_bytes_written >= f.failing_after) {
        errno = EIO;
        return -1;
    }
    if (f.empty_writes > 0) {
        --f.empty_writes;
        return 0;
    }
    if (f.max_bytes != 0 && size > f.max_bytes) {
        size = f.max_bytes;
    }
    if (f.failing_after >= 0 &&
        hostemu::g_bytes_written + static_cast<long>(size) > f.failing_after) {
        size = static_cast<size_t>(f.failing_after - hostemu::g_bytes_written);
    }
    const ssize_t n = hostemu::is_kept_export_fd(fd)
                          ? hostemu::write_kept_export_fd(data, size)
                          : static_cast<ssize_t>(syscall(SYS_write, fd, data, size));
    if (n > 0) {
        hostemu::g_bytes_written += n;
        if (fd == hostemu::g_seen_fd) {
            hostemu::g_counts.seen.bytes_written += n;
        }
    }
    return n;
}

int camera_close(int fd)
{
    hostemu::forget(fd);
    if (hostemu::is_kept_export_fd(fd)) {
        hostemu::close_kept_export_fd(); // the number stays this process's own
        return 0;
    }
    return static_cast<int>(syscall(SYS_close, fd));
}

} // namespace hostemu
