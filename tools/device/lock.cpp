// The device root's lock: flock on a file of its own, released when the descriptor
// closes, also when the process dies.
#include "device/lock.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "beneath_root.h"
#include "cli/errors.h"

namespace device {
namespace {

constexpr const char LOCK_NAME[] = ".zorbel-otp.lock";
constexpr mode_t LOCK_FILE_MODE = 0644;

int lock_waiting(int fd, int operation)
{
    int rc = 0;
    while ((rc = ::flock(fd, operation)) != 0 && errno == EINTR) {
    }
    return rc;
}

} // namespace

std::filesystem::path lock_file(const std::filesystem::path &root)
{
    return root / LOCK_NAME;
}

root_lock::root_lock(int root_fd, const std::filesystem::path &root)
{
    const std::filesystem::path file = lock_file(root);
    // Beneath the root: a link at the lock's place is refused, never followed.
    fd_ = hostemu::open_beneath(root_fd, LOCK_NAME, O_RDWR | O_CREAT | O_CLOEXEC, LOCK_FILE_MODE);
    if (fd_ < 0) {
        throw cli::input_error(file.string() +
                               ": cannot open the lock: " + hostemu::beneath_error_text(errno));
    }
    if (lock_waiting(fd_, LOCK_EX | LOCK_NB) == 0) {
        return;
    }
    if (errno == EWOULDBLOCK) {
        std::cerr << cli::TOOL_NAME << ": " << root.string()
                  << ": another run holds this device root; waiting for it\n";
        if (lock_waiting(fd_, LOCK_EX) == 0) {
            return;
        }
    }
    const int error = errno;
    (void)::close(fd_); // never locked
    throw cli::input_error(file.string() + ": cannot lock: " + std::strerror(error));
}

void root_lock::close_in_child() const
{
    // Never flock(LOCK_UN) here: that would release the parent's lock with it.
    (void)::close(fd_);
}

root_lock::~root_lock()
{
    (void)::close(fd_); // closing releases the lock; nothing was written to the file
}

} // namespace device
