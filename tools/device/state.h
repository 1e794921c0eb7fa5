// The emulated device's state after a run, as a report shows it: the two status
// properties as the device keeps them, and the export file.
#ifndef ZORBEL_OTP_DEVICE_STATE_H
#define ZORBEL_OTP_DEVICE_STATE_H

#include <cstdint>
#include <optional>
#include <string>

namespace device {

struct export_state {
    std::string path;                 // where the export lands on the workstation
    std::optional<uintmax_t> size;    // nullopt: no export file
    bool written_by_this_run = false; // the run opened it, and it is there
};

struct state {
    std::optional<std::string> status;       // persist.camera.otp.main.status
    std::optional<std::string> status_value; // persist.camera.otp.main.status.value
    export_state exported;
    bool temporary_root = false; // the run's own root, removed at the end
};

} // namespace device

#endif
