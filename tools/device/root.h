// A device root while one command uses it: locked, its folders made and the library's
// camera folder redirected into it; the persistent properties kept as the device holds
// them and written to their files once, when the command is done; the device's state
// after each run. Every file of the root is opened beneath it, following no link, from
// the descriptor its folder was opened with (root_folder). A temporary root whose files
// the tool's own build keeps in memory holds nothing at all.
#ifndef ZORBEL_OTP_DEVICE_ROOT_H
#define ZORBEL_OTP_DEVICE_ROOT_H

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "device/lock.h"
#include "device/root_folder.h"
#include "device/state.h"
#include "device_folder.h"
#include "kept_export.h"

namespace device {

using property_list = std::vector<std::pair<std::string, std::string>>; // name, value

class root {
  public:
    // Takes the root's lock (waiting for another run), makes its folders and redirects
    // the camera folder; reads the persistent properties once, without waiting for
    // what stands at their places: anything there but a regular file of one name is
    // taken as not set and said in one line on stderr. cli::input_error names what cannot
    // be made or locked. A temporary root is the run's own (see root_folder), which the
    // reports say. in_memory (a temporary root, judged by the tool's own build, whose
    // export keep_export_in_memory then keeps from nothing): no lock, no folder made,
    // nothing read or written beneath it; copy_export copies the export kept in memory.
    // The folder outlives this.
    explicit root(const root_folder &folder, bool in_memory = false);
    ~root();
    root(const root &) = delete;
    root &operator=(const root &) = delete;

    // From now on the export is kept in memory as the device would hold it, and
    // written to its place by finish, where its place allows (hostemu/kept_export.h).
    void keep_export_in_memory();
    // Keeps the persist.* properties a run set, as the device does.
    void keep(const property_list &set);
    // The device after a run, of whose export the emulated host saw seen, and which
    // left the kept export as export_after says (nullopt: not kept); the kept export
    // counts only from a run that opened it (in whichever process judged it), and until
    // one has, the place is as the lot found it. A file at the export's place is looked
    // at again only after a run tried to open it: nothing else writes under a locked root.
    // The run's properties are those keep was last given.
    const state &after_run(const hostemu::export_seen &seen,
                           const std::optional<hostemu::kept_export> &export_after = {});
    // Writes the kept export to its place as the runs left it, once, and stops keeping
    // it; what copy_export copies then. cli::input_error names the file and the cause.
    void write_kept_export();
    // Writes the kept export, then each kept property whose file holds another value.
    // Nothing reads the files before (the lock), so thousands of runs change each file
    // at most once.
    void finish();
    // In a child process (a worker of the lot): this process's lock left to it alone.
    void close_lock_in_child() const
    {
        if (lock_) {
            lock_->close_in_child();
        }
    }
    // Copies the export file as it stands now to the output to ("-": standard output),
    // read beneath the root. cli::input_error when there is none, or no regular file.
    void copy_export(const std::string &to) const;

  private:
    void read_properties();
    void look_at_export();
    void take_kept_export(const hostemu::kept_export &kept);

    void copy_kept_export(const std::string &to) const;

    std::filesystem::path dir_; // for people
    int dir_fd_ = -1;           // the root's folder, which everything beneath is reached from
    bool in_memory_ = false;
    std::optional<root_lock> lock_;
    property_list kept_; // persist.* only, by name
    state state_;
    bool export_looked_at_ = false;
    // The file at the export's place when last looked at, where one stands there.
    bool export_there_ = false;
    dev_t export_device_ = 0;
    ino_t export_inode_ = 0;
};

} // namespace device

#endif
