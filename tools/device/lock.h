// One run at a time on a device root: a command that runs the library holds an
// exclusive lock on the root's lock file from before its first device file changes
// until it ends, so that two runs neither mix their files nor read each other's.
#ifndef ZORBEL_OTP_DEVICE_LOCK_H
#define ZORBEL_OTP_DEVICE_LOCK_H

#include <filesystem>

namespace device {

// The lock file, beside the device's data folder.
std::filesystem::path lock_file(const std::filesystem::path &root);

class root_lock {
  public:
    // Takes the lock of the root that root_fd refers to (root: its path, for messages),
    // waiting while another run holds it; the wait is said in one line on stderr.
    // cli::input_error names the file that cannot be made or locked.
    root_lock(int root_fd, const std::filesystem::path &root);
    ~root_lock();
    root_lock(const root_lock &) = delete;
    root_lock &operator=(const root_lock &) = delete;

    // In a child forked while the lock is held: closes the child's copy of its
    // descriptor. A flock belongs to the open file, which the child shares, and lasts
    // while any process holds it open: a child left holding it, blocked or outliving
    // this process, would keep every later run waiting. The lock stays this process's.
    void close_in_child() const;

  private:
    int fd_ = -1;
};

} // namespace device

#endif
