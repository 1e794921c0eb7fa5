// open and write of the test process: everything is forwarded to the kernel, except
// that paths in the device's camera folder are mapped into a temporary folder.
#include "fs_redirect.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace fixture {
namespace {

// Fixed storage: the redirect runs inside calls that must not allocate.
char g_camera_dir[4096] = "/nonexistent-camera-dir";
constexpr int MAX_TRACKED_FDS = 64;
// Only the first g_tracked_count entries are live, in no particular order.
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

} // namespace

void redirect_camera_dir(const std::string &dir)
{
    // The extra one is the terminating null, so the longest accepted path is 4095 characters.
    if (dir.size() + 1 > sizeof g_camera_dir) {
        throw std::runtime_error("camera folder path too long");
    }
    std::memcpy(g_camera_dir, dir.c_str(), dir.size() + 1);
}

void set_write_faults(const write_faults &faults)
{
    // A copy is kept because write counts interrupted_writes down; the caller's struct stays as it
    // was.
    g_faults = faults;
    // failing_after is measured from this call, not from the opening of a file.
    g_bytes_written = 0;
}

redirect_counts take_redirect_counts()
{
    // Reading also resets, so each call reports only what happened since the one before. The flags
    // and mode are those of the latest redirected open.
    const redirect_counts c = g_counts;
    g_counts = redirect_counts{};
    return c;
}

temp_dir::temp_dir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "zorbel-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, hence the writable buffer.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

temp_dir::~temp_dir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace fixture

using fixture::DEVICE_CAMERA_DIR;

extern "C" int open(const char *path, int flags, ...)
{
    unsigned mode = 0;
    // A caller passes the mode only along with O_CREAT; reading it otherwise would fetch an
    // argument that is not there.
    if ((flags & O_CREAT) != 0) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, unsigned);
        va_end(args);
    }
    // The size less the terminating null. The prefix ends in a slash, so path + prefix is the bare
    // name: "/data/misc/camera/a.bin" gives "a.bin".
    const size_t prefix = sizeof DEVICE_CAMERA_DIR - 1;
    if (std::strncmp(path, DEVICE_CAMERA_DIR, prefix) != 0) {
        // The raw system call is needed because calling open here would re-enter this function.
        return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
    }
    char mapped[8192];
    const int n =
        std::snprintf(mapped, sizeof mapped, "%s/%s", fixture::g_camera_dir, path + prefix);
    if (n < 0 || static_cast<size_t>(n) >= sizeof mapped) {
        errno = ENAMETOOLONG;
        return -1;
    }
    // Counted before the kernel answers, so an open that fails counts too.
    ++fixture::g_counts.opens;
    fixture::g_counts.open_flags = flags;
    fixture::g_counts.open_mode = mode;
    const int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, mapped, flags, mode));
    if (fd >= 0) {
        fixture::track(fd);
    }
    return fd;
}

// Faults apply in a fixed order: interruption, then the failure point, then the two size cuts.
// Descriptors that did not come from a redirected open skip them all and are not counted.
extern "C" ssize_t write(int fd, const void *data, size_t size)
{
    if (!fixture::tracked(fd)) {
        return static_cast<ssize_t>(syscall(SYS_write, fd, data, size));
    }
    ++fixture::g_counts.writes;
    fixture::write_faults &f = fixture::g_faults;
    if (f.interrupted_writes > 0) {
        --f.interrupted_writes;
        errno = EINTR;
        return -1;
    }
    // Tested before any cut, so failing_after 0 makes the first uninterrupted write fail.
    if (f.failing_after >= 0 && fixture::g_bytes_written >= f.failing_after) {
        errno = EIO;
        return -1;
    }
    if (f.max_bytes != 0 && size > f.max_bytes) {
        size = f.max_bytes;
    }
    // Cuts the write that would cross the failure point. With failing_after 10 and 8 bytes
    // written, a write of 5 stores 2, and the next one gets EIO.
    if (f.failing_after >= 0 &&
        fixture::g_bytes_written + static_cast<long>(size) > f.failing_after) {
        size = static_cast<size_t>(f.failing_after - fixture::g_bytes_written);
    }
    const ssize_t n = static_cast<ssize_t>(syscall(SYS_write, fd, data, size));
    if (n > 0) {
        fixture::g_bytes_written += n;
    }
    return n;
}

extern "C" int close(int fd)
{
    for (int i = 0; i < fixture::g_tracked_count; ++i) {
        if (fixture::g_tracked_fds[i] == fd) {
            // The last entry fills the gap. The entry has to go because the kernel reuses
            // descriptor numbers, and an unrelated file would inherit the faults.
            fixture::g_tracked_fds[i] = fixture::g_tracked_fds[--fixture::g_tracked_count];
            break;
        }
    }
    return static_cast<int>(syscall(SYS_close, fd));
}
