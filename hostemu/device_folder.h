// The emulated device's storage. The loaded library's open (and write and close)
// reach the redirect here (camera_calls.h): opens of the device's camera folder land
// beneath a folder of the workstation's choosing, never in the workstation's own /data
// and never outside that folder, with faults to inject and counts for the tests. The
// redirect is one a thread: what a thread sets is what the library's calls on that
// thread see. The persistent properties are kept as the device keeps them, one file
// each.
#ifndef ZORBEL_HOSTEMU_DEVICE_FOLDER_H
#define ZORBEL_HOSTEMU_DEVICE_FOLDER_H

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include <sys/types.h>

#include "fixed_names.h"

namespace hostemu {

// Opens of CAMERA_DIR + name go to name beneath the folder dir from now on, opened
// there as open_beneath opens (no link followed at any level). An open of a file that
// has other names as well (st_nlink above 1, a hard link) is refused with EMLINK, and
// leaves the file as it was: the library's own open stays as it is on the device.
// Until the first call, and after stop_camera_redirect, opens fail with EACCES; when
// dir does not open, with the reason it did not.
void redirect_camera_dir(const std::filesystem::path &dir);
void stop_camera_redirect();

// Writes all of data straight to the kernel, going on after a short write and again
// after an interrupted one; false with errno set (EIO for a write that takes nothing).
bool write_whole(int fd, const void *data, size_t size);

// Faults on descriptors opened through the redirect, for the writes that follow:
// each write takes at most max_bytes (0: no limit); the first interrupted_writes
// writes fail with EINTR; once failing_after bytes are written every write fails
// with EIO (negative: never); the first empty_writes writes after the interrupted
// ones take nothing and return 0, without an error.
struct write_faults {
    size_t max_bytes = 0;
    int interrupted_writes = 0;
    long failing_after = -1;
    int empty_writes = 0;
};
void set_write_faults(const write_faults &faults);

// What the emulated host saw of the export in a run: the library's last open of the
// camera folder, the file that open gave and what the writes through it put there, so
// that a report can say whether the open succeeded, how much was written, and whether
// the file left behind is the one this run wrote (the same device and inode).
struct export_seen {
    bool attempted = false; // an open of the camera folder was made
    bool opened = false;    // and gave a descriptor
    int open_error = 0;     // errno of a failed open: EMLINK, ELOOP, ENOENT, EACCES, ...
    dev_t device = 0;       // the file opened, when opened
    ino_t inode = 0;
    long bytes_written = 0; // the sum of what the writes through that descriptor wrote
};

// What reached the camera folder since the last call: one call before a run and one
// after it give the run's own.
struct redirect_counts {
    int opens = 0; // made beneath a root (not those refused for want of one)
    int writes = 0;
    int open_flags = 0;     // of the last open
    unsigned open_mode = 0; // of the last open
    export_seen seen;
};
redirect_counts take_redirect_counts();

// A device root on the workstation: DIR/data/misc/camera for the export,
// DIR/data/property for the persistent properties. Each place beneath the root as
// open_beneath takes it, and as a path.
constexpr const char *CAMERA_FOLDER_BENEATH = CAMERA_DIR + 1; // "data/misc/camera/"
constexpr const char *EXPORT_FILE_BENEATH = EXPORT_PATH + 1;  // "data/misc/camera/arcsoft_otp.bin"
constexpr const char PROPERTY_FOLDER_BENEATH[] = "data/property";
std::filesystem::path camera_folder(const std::filesystem::path &root);
std::filesystem::path property_folder(const std::filesystem::path &root);
std::filesystem::path export_file(const std::filesystem::path &root);

// A device root is reached from a descriptor of its folder (root_fd, held by the
// caller: see held_folder), never again by its path, which the functions below take only
// to name places in their messages.

// Makes both folders beneath the root and redirects the camera folder into it (the
// redirect holds a descriptor of its own). Throws std::runtime_error naming the first
// place beneath the root that is a link or no folder.
void prepare_device_root(int root_fd, const std::filesystem::path &root);
// For a program that holds no descriptor of the root: makes the root (links in its own
// path followed, as any path's), opens it once and prepares it as above.
void prepare_device_root(const std::filesystem::path &root);
// Redirects the camera folder into the root and makes no folder: for a root whose
// export is kept in memory from nothing (keep_new_export_in_memory), which needs none.
void redirect_camera_root(int root_fd);

// One persistent property as the device keeps it. Its file is opened beneath the root
// with O_NONBLOCK (a FIFO there opens at once) and read only when it is a regular file
// of one name.
struct property_file {
    std::optional<std::string> value; // the file's bytes, at most 4096 of them
    // Why something at the property's place gives no value, for a person: "a FIFO, not
    // a regular file", "a link, never followed", ...; empty when the value was read or
    // when nothing stands there (the property was never set).
    std::string problem;
    // What stands there is replaced when the property is written; not a file with other
    // names (a hard link), which is left as it is.
    bool replaceable = true;
};
property_file read_property_file(int root_fd, const std::string &name);
// The value alone: nullopt when never set or when no regular file of one name stands there.
std::optional<std::string> read_property(int root_fd, const std::string &name);
// Writes a temporary file beside it and renames it over the old one, so that a reader
// sees the old value or the new one, never a part, and whatever stands at the place (a
// link, a FIFO) is replaced, never followed or written through; a file there with other
// names as well (a hard link) is refused, and keeps every name. Throws
// std::runtime_error naming the file and the cause; the old value stays then.
void write_property(int root_fd, const std::filesystem::path &root, const std::string &name,
                    const std::string &value);

} // namespace hostemu

#endif
