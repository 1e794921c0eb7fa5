// The export file kept in memory while a lot runs: the library's open of it, its fstat,
// writes, ftruncate, fchmod and close act on a copy held here, as they would on the
// file (held to the process's file size limit as the kernel holds the file), and the
// file is written to its place beneath the device root once, when the lot is done.
// Taken only where the library's open of the export would give a regular file of one
// name: nothing there yet, in a camera folder this process may write, or such a file
// that opens for reading and writing. Any other place (a link, a file with other names,
// a FIFO, a folder, a file that does not open) refuses or ignores the library on every
// run of a lot alike, and is left to the library's own opens.
#ifndef ZORBEL_HOSTEMU_KEPT_EXPORT_H
#define ZORBEL_HOSTEMU_KEPT_EXPORT_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include <sys/types.h>

namespace hostemu {

// Bytes the kept file holds at most; a file there that is larger is not kept.
constexpr size_t KEPT_EXPORT_CAPACITY = 64 * 1024;

// The kept file as the runs so far left it.
struct kept_export {
    bool exists = false;  // a file stands at the place (there before, or made by a run)
    uintmax_t size = 0;   // its bytes
    unsigned mode = 0;    // its permission bits
    bool changed = false; // a run made, wrote, cut or chmod-ed it
    dev_t device = 0;     // the file that stood there when keeping began, if any
    ino_t inode = 0;
};

// Starts keeping the export of the device root that root_fd refers to, which
// prepare_device_root redirected the camera folder into (root: its path, for messages);
// false (nothing kept) when its place is not one to keep. Throws std::runtime_error
// naming the file when the file there cannot be read.
bool keep_export_in_memory(int root_fd, const std::filesystem::path &root);
// Starts keeping an export that no file stands for yet, in a camera folder the library
// may write: that of a device root of the run's own, made empty and removed at the end,
// whose folders are never made (redirect_camera_root).
void keep_new_export_in_memory();
bool export_kept();
kept_export kept_export_state();
std::span<const uint8_t> kept_export_bytes();
// Takes the state and bytes another process kept (a worker of the same lot).
void adopt_kept_export(const kept_export &state, std::span<const uint8_t> bytes);
// Writes the kept file to its place beneath the root (root_fd; root for messages) as the
// runs left it, when one
// changed it: opened as the library opens it, written whole, cut to its size, given its
// mode. Throws std::runtime_error naming the file and the cause.
void write_kept_export(int root_fd, const std::filesystem::path &root);
// Stops keeping: the library's opens reach the place again.
void stop_keeping_export();

// For the redirect's open, write and close: the kept file's side of each.
bool is_kept_export_name(const char *beneath);  // the export's path beneath the root
int open_kept_export(int flags, unsigned mode); // a descriptor, or -1 with errno set
bool is_kept_export_fd(int fd);
ssize_t write_kept_export_fd(const void *data, size_t size);
void close_kept_export_fd();

} // namespace hostemu

#endif
