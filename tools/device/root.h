// A device root while one command uses it: locked, its folders made and the library's
// camera folder redirected into it; the persistent properties kept as the device holds
// them and written to their files once, when the command is done; the device's state
// after each run.
#ifndef ZORBEL_OTP_DEVICE_ROOT_H
#define ZORBEL_OTP_DEVICE_ROOT_H

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device/lock.h"
#include "device/state.h"
#include "kept_export.h"

namespace device {

constexpr const char DEFAULT_ROOT[] = "zorbel-device";

using property_list = std::vector<std::pair<std::string, std::string>>; // name, value

class root {
  public:
    // Takes the root's lock (waiting for another run), makes its folders and redirects
    // the camera folder; reads the persistent properties once. cli::input_error names
    // what cannot be made, locked or read.
    explicit root(const std::filesystem::path &dir);

    // From now on the export is kept in memory as the device would hold it, and
    // written to its place by finish, where its place allows (hostemu/kept_export.h).
    void keep_export_in_memory();
    // Keeps the persist.* properties a run set, as the device does.
    void keep(const property_list &set);
    // The device after a run that opened the export file export_opens times, and left
    // the kept export as export_after says (nullopt: not kept); the kept export counts
    // only from a run that opened it. A file at the export's place is looked at again
    // only after a run opened it: nothing else writes under a locked root.
    const state &after_run(int export_opens,
                           const std::optional<hostemu::kept_export> &export_after = {});
    // Writes the kept export, then each kept property whose file holds another value.
    // Nothing reads the files before (the lock), so thousands of runs change each file
    // at most once.
    void finish();

  private:
    void look_at_export();

    std::filesystem::path dir_;
    root_lock lock_;
    property_list kept_; // persist.* only, by name
    state state_;
    bool export_seen_ = false;
};

} // namespace device

#endif
