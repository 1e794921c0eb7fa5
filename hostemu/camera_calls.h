// The C library's calls the loaded library makes on files (open, write, close, fstat,
// ftruncate, fchmod), as the emulated host answers them: the camera folder's opens
// redirected beneath the device root, the kept export's descriptor emulated, everything
// else passed to the kernel. Two ways bind the library to them. A program that loads
// the library into its own link namespace links zorbel_hostemu, whose process_calls.cpp
// defines the C names and so comes first in every lookup of the process, its own calls
// included. A program that loads it into a namespace of its own (loader.h:
// link_namespace::hosted) loads there first the host-calls library
// (host_calls.c), which defines the C names for that namespace alone and forwards them
// here through the table below, so that the program's own calls stay the C library's.
#ifndef ZORBEL_HOSTEMU_CAMERA_CALLS_H
#define ZORBEL_HOSTEMU_CAMERA_CALLS_H

#include <sys/stat.h>
#include <sys/types.h>

#include "host_calls.h"

namespace hostemu {

// Each as its C library namesake, errno set on a failure; open takes the mode always.
int camera_open(const char *path, int flags, unsigned mode);
ssize_t camera_write(int fd, const void *data, size_t size);
int camera_close(int fd);
int camera_fstat(int fd, struct stat *status);
int camera_ftruncate(int fd, off_t length);
int camera_fchmod(int fd, mode_t mode);

// The table the host-calls library of a namespace forwards through: the functions
// above, and this thread's errno after a failed one.
const zorbel_host_calls &camera_calls();

} // namespace hostemu

#endif
