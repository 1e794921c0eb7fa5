// The emulated device's storage. A program that links this provides its own open
// (and write and close), which the loaded library binds to: opens of the device's
// camera folder land in a folder of the workstation's choosing, never in the
// workstation's own /data, with faults to inject and counts for the tests. The
// persistent properties are kept as the device keeps them, one file each.
#ifndef ZORBEL_HOSTEMU_DEVICE_FOLDER_H
#define ZORBEL_HOSTEMU_DEVICE_FOLDER_H

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace hostemu {

// Opens of CAMERA_DIR + name go to dir/name from now on. Until the first call, and
// after stop_camera_redirect, they fail with EACCES. Throws std::runtime_error when
// the folder's name is too long to keep.
void redirect_camera_dir(const std::filesystem::path &dir);
void stop_camera_redirect();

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

// What reached the camera folder since the last call.
struct redirect_counts {
    int opens = 0;
    int writes = 0;
    int open_flags = 0;     // of the last open
    unsigned open_mode = 0; // of the last open
};
redirect_counts take_redirect_counts();

// A device root on the workstation: DIR/data/misc/camera for the export,
// DIR/data/property for the persistent properties.
std::filesystem::path camera_folder(const std::filesystem::path &root);
std::filesystem::path property_folder(const std::filesystem::path &root);
std::filesystem::path export_file(const std::filesystem::path &root);

// Makes both folders of the root and redirects the camera folder into it. Throws
// std::runtime_error naming the folder.
void prepare_device_root(const std::filesystem::path &root);

// One persistent property as the device keeps it; nullopt when never set, or when
// what stands at its place is no regular file (a link is not followed).
std::optional<std::string> read_property(const std::filesystem::path &root,
                                         const std::string &name);
// Writes a temporary file beside it and renames it over the old one, so that a reader
// sees the old value or the new one, never a part, and a link at the place is
// replaced, never followed. Throws std::runtime_error naming the file.
void write_property(const std::filesystem::path &root, const std::string &name,
                    const std::string &value);

} // namespace hostemu

#endif
