/* The host-calls library: the first object of a link namespace that a program loads the
 * calibration library into (hostemu/loader.h, link_namespace::hosted). It defines open,
 * open64, write, close, fstat, ftruncate and fchmod for that namespace, so that the
 * library binds to them before the namespace's C library, and forwards each to the
 * program's emulated host through the table it is given before the library is loaded.
 * Plain C: the namespace holds no C++ runtime of its own. */
#ifndef ZORBEL_HOSTEMU_HOST_CALLS_H
#define ZORBEL_HOSTEMU_HOST_CALLS_H

#include <stddef.h>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The program's side, each as its C library namesake; error gives the program's errno
 * after a call that failed, which the namespace's own errno then takes. */
struct zorbel_host_calls {
    int (*open)(const char *path, int flags, unsigned mode);
    ssize_t (*write)(int fd, const void *data, size_t size);
    int (*close)(int fd);
    int (*fstat)(int fd, struct stat *status);
    int (*ftruncate)(int fd, off_t length);
    int (*fchmod)(int fd, mode_t mode);
    int (*error)(void);
};

/* The entry the loader looks up, by this name, in the namespace's host-calls library:
 * every call from then on goes through calls, which must outlive the namespace. Until
 * then each call fails with EACCES. */
#define ZORBEL_HOST_CALLS_BIND "zorbel_host_calls_bind"
void zorbel_host_calls_bind(const struct zorbel_host_calls *calls);

/* The host-calls library's file name, found as a library is found (the run path of the
 * program that loads it). */
#define ZORBEL_HOST_CALLS_FILE "libzorbel_host_calls.so"

#ifdef __cplusplus
}
#endif

#endif
