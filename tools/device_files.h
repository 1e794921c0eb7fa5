// The emulated device's files, written and read in one place: the persistent
// properties a run set, and the device state a report shows (status properties,
// export file).
#ifndef ZORBEL_OTP_DEVICE_FILES_H
#define ZORBEL_OTP_DEVICE_FILES_H

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host_run.h"

namespace device {

constexpr const char DEFAULT_ROOT[] = "zorbel-device";

// Keeps every persist.* property the run set as the device does: one file each.
// tool::input_error names the file that cannot be written.
void persist_properties(const host::run_result &run, const std::filesystem::path &root);
void persist_properties(const std::vector<std::pair<std::string, std::string>> &set,
                        const std::filesystem::path &root);

// The persistent properties of a lot's runs, kept as the device would hold them after
// each run and written to their files once, when the lot is done: a lot of thousands
// of runs changes each file at most once, instead of once for every change of status.
// Nothing reads the files in between (the run holds the device root's lock).
class property_store {
  public:
    explicit property_store(std::filesystem::path root) : root_(std::move(root)) {}
    void keep(const std::vector<std::pair<std::string, std::string>> &set);
    // Writes every kept value to its file; tool::input_error names a file that cannot
    // be written.
    void write_files() const;

  private:
    std::filesystem::path root_;
    std::vector<std::pair<std::string, std::string>> values_; // persist.* only, by name
};

struct device_state {
    std::optional<std::string> status;       // persist.camera.otp.main.status
    std::optional<std::string> status_value; // persist.camera.otp.main.status.value
    std::string export_path;                 // where the export lands on the workstation
    std::optional<uintmax_t> export_size;    // nullopt: no export file
};

// The device's files as they are now.
device_state read_device_state(const std::filesystem::path &root);

} // namespace device

#endif
