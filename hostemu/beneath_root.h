// Opening files beneath a folder: no component of the path, the last one included,
// may be a symbolic link or lead out of the folder. Everything the emulated host keeps
// under a device root (the export, the property files, their folders) is opened so,
// and the workstation tool's own files there are to be as well.
#ifndef ZORBEL_HOSTEMU_BENEATH_ROOT_H
#define ZORBEL_HOSTEMU_BENEATH_ROOT_H

#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <sys/types.h>

namespace hostemu {

// Opens relative, a path inside the folder that root_fd refers to, with open's flags
// and mode, following no link at any level: a link on the way or at the end fails
// with ELOOP (with O_PATH as well), an absolute path or a ".." component with EXDEV.
// Returns the descriptor, or -1 with errno set. Takes no heap and little stack: the
// open redirect calls it inside the library's calls.
int open_beneath(int root_fd, const char *relative, int flags, mode_t mode = 0);

// The same beneath the folder root. The root's own path is resolved as any path is (a
// link there is the user's own choice); only what lies beneath it is held to the rule.
int open_beneath(const std::filesystem::path &root, const std::filesystem::path &relative,
                 int flags, mode_t mode = 0);

// The status of what stands at relative beneath root, a link never followed (opened
// with O_PATH: no FIFO blocks, no device is opened). 0, or the errno of the failure.
int stat_beneath(const std::filesystem::path &root, const std::filesystem::path &relative,
                 struct stat &status);
// The same beneath the folder that root_fd refers to, for a caller that keeps it open.
int stat_beneath(int root_fd, const char *relative, struct stat &status);

// A folder opened once by its path (O_PATH) and held until this ends, so that what lies
// beneath it is reached from its descriptor and never again by the path: a link or
// another folder put at the path meanwhile changes nothing. fd() is -1 when it did not
// open, error() then says why (an errno).
class held_folder {
  public:
    explicit held_folder(const std::filesystem::path &dir);
    ~held_folder();
    held_folder(const held_folder &) = delete;
    held_folder &operator=(const held_folder &) = delete;

    int fd() const { return fd_; }
    int error() const { return error_; }

  private:
    int fd_ = -1;
    int error_ = 0;
};

// Makes relative beneath root_fd with every missing folder on the way (0777 as the
// umask leaves it); a folder that is already there is taken as it is. Throws
// std::runtime_error naming the first place beneath root that is no folder of its own
// (a link, a file), or that cannot be made.
void make_folders_beneath(const std::filesystem::path &root, int root_fd, const char *relative);

// How open_beneath resolves a path: by openat2 with RESOLVE_BENEATH and
// RESOLVE_NO_SYMLINKS where the kernel has it (qemu-user 7 does not), else by a walk
// from the root, one component at a time, each opened with O_NOFOLLOW. Tests choose
// one way or the other to check both.
enum class beneath_way { best, openat2, walk };
void choose_beneath_way(beneath_way way);
bool openat2_available();

// An errno of the calls above for a person: "a link, never followed" for ELOOP,
// "outside the device root" for EXDEV, "a file with other names (a hard link), never
// written" for EMLINK, else the system's text.
std::string beneath_error_text(int error);
// What a file's mode says it is, for a person: "a FIFO", "a folder", "a link", ...
std::string file_kind_text(mode_t mode);

} // namespace hostemu

#endif
