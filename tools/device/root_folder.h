// The folder a command uses as the device root: the one --device-root names, kept from
// run to run as a device keeps its storage; or, without the option, a temporary folder
// of the run's own, so that no run sees what another left.
#ifndef ZORBEL_OTP_DEVICE_ROOT_FOLDER_H
#define ZORBEL_OTP_DEVICE_ROOT_FOLDER_H

#include <filesystem>
#include <memory>
#include <string>

#include "beneath_root.h"

namespace device {

class root_folder {
  public:
    // The folder the option names, made when missing (links in its own path followed,
    // as any path's); an empty option: a new folder zorbel-device-XXXXXX under $TMPDIR
    // (else /dev/shm or /tmp), made with mkdtemp, removed with everything in it when this
    // ends: when the command returns or stops at an error, and, with on_signals, when
    // SIGINT, SIGTERM or SIGHUP end the process (one such root at a time). Either is
    // opened once, here: everything beneath it is reached from fd(), never again by its
    // path, so a link or another folder put at the path during the run moves nothing.
    // cli::input_error when it cannot be made or opened.
    explicit root_folder(const std::string &option, bool on_signals = true);
    ~root_folder();
    root_folder(const root_folder &) = delete;
    root_folder &operator=(const root_folder &) = delete;

    // For people: the reports and messages name the root by it.
    const std::filesystem::path &path() const { return path_; }
    int fd() const { return folder_->fd(); }
    bool temporary() const { return temporary_; }

  private:
    void make_temporary(bool on_signals);
    void remove_temporary() const;

    std::filesystem::path path_;
    bool temporary_ = false;
    std::unique_ptr<hostemu::held_folder> folder_;
    bool on_signals_ = false;
};

} // namespace device

#endif
