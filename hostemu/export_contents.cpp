// Reading the export file beneath the device root.
#include "export_contents.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "beneath_root.h"
#include "device_folder.h"

namespace hostemu {

std::optional<export_contents> read_export_contents(int root_fd, size_t max_bytes, dev_t device,
                                                    ino_t inode)
{
    // O_NONBLOCK: a FIFO planted there opens at once, and is then refused below.
    const int fd = open_beneath(root_fd, EXPORT_FILE_BENEATH, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat status {};
    std::optional<export_contents> out;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_dev == device &&
        status.st_ino == inode) {
        export_contents c;
        c.size = static_cast<uint64_t>(status.st_size);
        c.bytes.resize(static_cast<size_t>(std::min<uint64_t>(c.size, max_bytes)));
        size_t done = 0;
        while (done < c.bytes.size()) {
            const ssize_t n = read(fd, c.bytes.data() + done, c.bytes.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        c.bytes.resize(done);
        out = std::move(c);
    }
    (void)close(fd); // opened for reading only
    return out;
}

} // namespace hostemu
