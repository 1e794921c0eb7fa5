// The emulated device's state after a run, as a report shows it: the two status
// properties as the device keeps them, and the export file with what the run did to it.
#ifndef ZORBEL_OTP_DEVICE_STATE_H
#define ZORBEL_OTP_DEVICE_STATE_H

#include <cstdint>
#include <optional>
#include <string>

namespace device {

// What stands at the export's place after the run, and what the emulated host saw of
// the run's open and writes there.
struct export_state {
    std::string path;                 // where the export lands on the workstation
    std::optional<uintmax_t> size;    // nullopt: no regular file there
    std::string other;                // what stands there instead, for a person; empty: nothing
    bool open_attempted = false;      // the library opened the export's path in this run
    bool opened = false;              // and the open gave a descriptor
    std::string open_error;           // why it did not, for a person; empty when it did
    long bytes_written = 0;           // what the run's writes put into the file it opened
    bool same_file = false;           // the file there is the one the run opened (device, inode)
    bool written_by_this_run = false; // same_file, and the run's writes put bytes into it
};

struct state {
    std::optional<std::string> status;         // persist.camera.otp.main.status
    std::optional<std::string> status_value;   // persist.camera.otp.main.status.value
    bool status_set_by_this_run = false;       // the run set the first, not an earlier one
    bool status_value_set_by_this_run = false; // and the second
    export_state exported;
    bool temporary_root = false; // the run's own root, removed at the end
};

} // namespace device

#endif
