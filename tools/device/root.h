// A device root while one command uses it: locked, its folders made and the library's
// camera folder redirected into it; the persistent properties kept as the device holds
// them and written to their files once, when the command is done; the device's state
// after each run.
#ifndef ZORBEL_OTP_DEVICE_ROOT_H
#define ZORBEL_OTP_DEVICE_ROOT_H

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "device/lock.h"
#include "device/state.h"

namespace device {

using property_list = std::vector<std::pair<std::string, std::string>>; // name, value

class root {
  public:
    // Takes the root's lock (waiting for another run), makes its folders and redirects
    // the camera folder; reads the persistent properties once. cli::input_error names
    // what cannot be made, locked or read. A temporary root is the run's own (see
    // root_folder), which the reports say.
    explicit root(const std::filesystem::path &dir, bool temporary = false);

    // Keeps the persist.* properties a run set, as the device does.
    void keep(const property_list &set);
    // The device after a run that opened the export file export_opens times. The
    // export is looked at again only after a run opened it: nothing else writes under
    // a locked root.
    const state &after_run(int export_opens);
    // Writes each kept property whose file holds another value. Nothing reads the
    // files before (the lock), so thousands of runs change each file at most once.
    void finish();
    // Copies the export file as it stands now to the output to ("-": standard output),
    // read beneath the root. cli::input_error when there is none, or no regular file.
    void copy_export(const std::string &to) const;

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
