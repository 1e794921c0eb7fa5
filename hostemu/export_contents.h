// The dual-camera export file as a run left it under a device root, read beneath the
// root (no link followed) so that two builds' exports can be compared byte for byte.
#ifndef ZORBEL_HOSTEMU_EXPORT_CONTENTS_H
#define ZORBEL_HOSTEMU_EXPORT_CONTENTS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <sys/types.h>

namespace hostemu {

struct export_contents {
    uint64_t size = 0;          // the file's size
    std::vector<uint8_t> bytes; // its first bytes, at most as many as asked for
};

// The file at the export's place, when it is the one a run's open gave (that device
// and inode: see export_seen); nullopt when another stands there (the run's open went
// elsewhere), or none, or no regular file (a link, a FIFO), or it cannot be read. Beneath
// the device root that root_fd refers to.
std::optional<export_contents> read_export_contents(int root_fd, size_t max_bytes, dev_t device,
                                                    ino_t inode);

} // namespace hostemu

#endif
