// The open redirect with its faults and counts, and the property files.
#include "device_folder.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "fixed_names.h"

namespace hostemu {
namespace {

// Fixed storage: the redirect runs inside the library's calls, which must neither
// allocate nor take much stack.
constexpr size_t PATH_CAPACITY = 4096;
constexpr size_t CAMERA_PREFIX_SIZE = sizeof CAMERA_DIR - 1;
char g_camera_dir[PATH_CAPACITY] = ""; // empty: no redirect, opens fail
size_t g_camera_dir_size = 0;
char g_mapped[PATH_CAPACITY];
constexpr int MAX_TRACKED_FDS = 64;
// A property value on the device is shorter than this; a longer file is read this far.
constexpr size_t PROPERTY_VALUE_CAPACITY = 4096;
constexpr mode_t PROPERTY_FILE_MODE = 0644;
int g_tracked_fds[MAX_TRACKED_FDS];
int g_tracked_count = 0;
write_faults g_faults;
long g_bytes_written = 0;
redirect_counts g_counts;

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

// The workstation path of a device path in the camera folder, in g_mapped; false
// (errno set) when there is none.
bool map_camera_path(const char *name)
{
    if (g_camera_dir_size == 0) {
        errno = EACCES; // never the workstation's own /data
        return false;
    }
    const size_t name_size = std::strlen(name);
    if (leaves_folder(name)) {
        errno = ENOENT;
        return false;
    }
    if (g_camera_dir_size + 1 + name_size + 1 > sizeof g_mapped) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(g_mapped, g_camera_dir, g_camera_dir_size);
    g_mapped[g_camera_dir_size] = '/';
    std::memcpy(g_mapped + g_camera_dir_size + 1, name, name_size + 1);
    return true;
}

void make_folder(const std::filesystem::path &dir)
{
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec || !std::filesystem::is_directory(dir)) {
        throw std::runtime_error(dir.string() + ": cannot make the device folder: " +
                                 (ec ? ec.message() : std::string("not a folder")));
    }
}

} // namespace

void redirect_camera_dir(const std::filesystem::path &dir)
{
    const std::string text = dir.string();
    if (text.empty() || text.size() + 1 > sizeof g_camera_dir) {
        throw std::runtime_error(text + ": camera folder path too long");
    }
    std::memcpy(g_camera_dir, text.c_str(), text.size() + 1);
    g_camera_dir_size = text.size();
}

void stop_camera_redirect()
{
    g_camera_dir[0] = '\0';
    g_camera_dir_size = 0;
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
    return root / "data" / "property";
}

std::filesystem::path export_file(const std::filesystem::path &root)
{
    return root / std::filesystem::path(EXPORT_PATH).relative_path();
}

void prepare_device_root(const std::filesystem::path &root)
{
    make_folder(camera_folder(root));
    make_folder(property_folder(root));
    redirect_camera_dir(std::filesystem::absolute(camera_folder(root)).lexically_normal());
}

std::optional<std::string> read_property(const std::filesystem::path &root, const std::string &name)
{
    const std::filesystem::path file = property_folder(root) / name;
    const int fd = static_cast<int>(
        syscall(SYS_openat, AT_FDCWD, file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0));
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat st {};
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    char text[PROPERTY_VALUE_CAPACITY];
    size_t size = 0;
    while (regular && size < sizeof text) {
        const ssize_t n = ::read(fd, text + size, sizeof text - size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        size += static_cast<size_t>(n);
    }
    (void)syscall(SYS_close, fd); // opened for reading only
    return regular ? std::optional<std::string>(std::string(text, size)) : std::nullopt;
}

void write_property(const std::filesystem::path &root, const std::string &name,
                    const std::string &value)
{
    const std::filesystem::path file = property_folder(root) / name;
    std::string temp = (property_folder(root) / ("." + name + ".XXXXXX")).string();
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error(file.string() +
                                 ": cannot write the property: " + std::strerror(errno));
    }
    // As a file made by a plain open would be under the usual umask.
    bool ok = fchmod(fd, PROPERTY_FILE_MODE) == 0;
    size_t done = 0;
    while (ok && done < value.size()) {
        const ssize_t n = syscall(SYS_write, fd, value.data() + done, value.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        done += ok ? static_cast<size_t>(n) : 0;
    }
    const int error = ok ? 0 : errno;
    ok = syscall(SYS_close, fd) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), file.c_str()) != 0) {
        const int cause = error != 0 ? error : errno;
        (void)std::remove(temp.c_str()); // the old value stays
        throw std::runtime_error(file.string() +
                                 ": cannot write the property: " + std::strerror(cause));
    }
}

} // namespace hostemu

// Everything outside the camera folder goes straight to the kernel.
extern "C" int open(const char *path, int flags, ...)
{
    unsigned mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, unsigned);
        va_end(args);
    }
    if (std::strncmp(path, hostemu::CAMERA_DIR, hostemu::CAMERA_PREFIX_SIZE) != 0) {
        return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
    }
    if (!hostemu::map_camera_path(path + hostemu::CAMERA_PREFIX_SIZE)) {
        return -1;
    }
    ++hostemu::g_counts.opens;
    hostemu::g_counts.open_flags = flags;
    hostemu::g_counts.open_mode = mode;
    const int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, hostemu::g_mapped, flags, mode));
    if (fd >= 0) {
        hostemu::track(fd);
    }
    return fd;
}

extern "C" int open64(const char *path, int flags, ...) __attribute__((alias("open")));

extern "C" ssize_t write(int fd, const void *data, size_t size)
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
    const ssize_t n = static_cast<ssize_t>(syscall(SYS_write, fd, data, size));
    if (n > 0) {
        hostemu::g_bytes_written += n;
    }
    return n;
}

extern "C" int close(int fd)
{
    hostemu::forget(fd);
    return static_cast<int>(syscall(SYS_close, fd));
}
