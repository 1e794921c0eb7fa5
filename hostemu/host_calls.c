/* The host-calls library: a link namespace's open, write, close, fstat, ftruncate and
 * fchmod, forwarded to the program that bound them (host_calls.h). */
#define _GNU_SOURCE /* O_TMPFILE */
#include "host_calls.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>

static const struct zorbel_host_calls *g_calls;

void zorbel_host_calls_bind(const struct zorbel_host_calls *calls)
{
    g_calls = calls;
}

/* The result of a forwarded call; on a failure this namespace's errno takes the
 * program's, which the library reads (an interrupted write is retried). */
static long forwarded(long result)
{
    if (result < 0) {
        errno = g_calls->error();
    }
    return result;
}

/* The mode an open passes: only an open that may make a file passes one. */
static unsigned mode_of(int flags, va_list args)
{
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        return va_arg(args, unsigned);
    }
    return 0;
}

static int open_forwarded(const char *path, int flags, unsigned mode)
{
    if (g_calls == NULL) {
        errno = EACCES;
        return -1;
    }
    return (int)forwarded(g_calls->open(path, flags, mode));
}

int open(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const unsigned mode = mode_of(flags, args);
    va_end(args);
    return open_forwarded(path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const unsigned mode = mode_of(flags, args);
    va_end(args);
    return open_forwarded(path, flags, mode);
}

ssize_t write(int fd, const void *data, size_t size)
{
    if (g_calls == NULL) {
        errno = EACCES;
        return -1;
    }
    return (ssize_t)forwarded(g_calls->write(fd, data, size));
}

int close(int fd)
{
    if (g_calls == NULL) {
        errno = EACCES;
        return -1;
    }
    return (int)forwarded(g_calls->close(fd));
}

int fstat(int fd, struct stat *status)
{
    if (g_calls == NULL) {
        errno = EACCES;
        return -1;
    }
    return (int)forwarded(g_calls->fstat(fd, status));
}

int ftruncate(int fd, off_t length)
{
    if (g_calls == NULL) {
        errno = EACCES;
        return -1;
    }
    return (int)forwarded(g_calls->ftruncate(fd, length));
}

int fchmod(int fd, mode_t mode)
{
    if (g_calls == NULL) {
        errno = EACCES;
        return -1;
    }
    return (int)forwarded(g_calls->fchmod(fd, mode));
}
