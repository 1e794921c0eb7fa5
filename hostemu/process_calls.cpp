// The C names of the calls the library makes on files, defined by the program itself:
// every lookup of the process finds them first, the loaded library's (loaded into the
// process's own link namespace) and the program's own alike. Linked whole into every
// program that links zorbel_hostemu; the tool and the Python module load the library
// into a namespace of its own instead (camera_calls.h) and do not link this.
#include <cstdarg>

#include <fcntl.h>

#include "camera_calls.h"

extern "C" int open(const char *path, int flags, ...)
{
    unsigned mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, unsigned);
        va_end(args);
    }
    return hostemu::camera_open(path, flags, mode);
}

extern "C" int open64(const char *path, int flags, ...) __attribute__((alias("open")));

extern "C" ssize_t write(int fd, const void *data, size_t size)
{
    return hostemu::camera_write(fd, data, size);
}

extern "C" int close(int fd)
{
    return hostemu::camera_close(fd);
}

extern "C" int fstat(int fd, struct stat *status)
{
    return hostemu::camera_fstat(fd, status);
}

extern "C" int ftruncate(int fd, off_t length)
{
    return hostemu::camera_ftruncate(fd, length);
}

extern "C" int fchmod(int fd, mode_t mode)
{
    return hostemu::camera_fchmod(fd, mode);
}

// What the loader looks for before it loads the library into the process's own
// namespace: without these calls the library's open would reach the workstation's /data.
extern "C" __attribute__((visibility("default"))) int zorbel_process_calls()
{
    return 1;
}
