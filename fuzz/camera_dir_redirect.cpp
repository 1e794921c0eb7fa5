// The fuzz programs' own open: the dual-camera export's folder on the device is mapped
// into a temporary folder, so no input writes to the machine's /data. The programs
// export it, and the loaded library binds its open to this one.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "fuzz_format.h"

namespace {

constexpr const char DEVICE_CAMERA_DIR[] = "/data/misc/camera/";
constexpr const char EXPORT_NAME[] = "arcsoft_otp.bin";
constexpr size_t PATH_SIZE = 512;

// Empty until the redirect starts: until then an open of the folder fails. The mapped
// export path is put together once, so that open itself stays as shallow as the
// device's (the stack measurement runs through it).
char g_temp_dir[PATH_SIZE];
char g_export_path[PATH_SIZE];

void remove_temp_dir()
{
    (void)unlink(g_export_path); // absent when no input held a valid dual-camera block
    (void)rmdir(g_temp_dir);
}

} // namespace

void fuzz::redirect_camera_dir_to_temp()
{
    const char *tmp = std::getenv("TMPDIR");
    const int n = std::snprintf(g_temp_dir, sizeof g_temp_dir, "%s/zorbel-fuzz-XXXXXX",
                                tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
    if (n <= 0 || static_cast<size_t>(n) >= sizeof g_temp_dir || mkdtemp(g_temp_dir) == nullptr) {
        std::perror("zorbel fuzz: temporary camera folder");
        std::abort();
    }
    const int m =
        std::snprintf(g_export_path, sizeof g_export_path, "%s/%s", g_temp_dir, EXPORT_NAME);
    if (m <= 0 || static_cast<size_t>(m) >= sizeof g_export_path) {
        std::fprintf(stderr, "zorbel fuzz: temporary camera folder path too long\n");
        std::abort();
    }
    (void)std::atexit(remove_temp_dir);
}

extern "C" int open(const char *path, int flags, ...)
{
    unsigned mode = 0;
    if ((flags & O_CREAT) != 0) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, unsigned);
        va_end(args);
    }
    const size_t prefix = sizeof DEVICE_CAMERA_DIR - 1;
    if (std::strncmp(path, DEVICE_CAMERA_DIR, prefix) != 0) {
        return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
    }
    if (g_export_path[0] == '\0' || std::strcmp(path + prefix, EXPORT_NAME) != 0) {
        errno = ENOENT; // the library opens nothing else there
        return -1;
    }
    return static_cast<int>(syscall(SYS_openat, AT_FDCWD, g_export_path, flags, mode));
}
