// The folder a command uses as the device root: the one --device-root names, kept from
// run to run as a device keeps its storage; or, without the option, a temporary folder
// of the run's own, so that no run sees what another left.
#ifndef ZORBEL_OTP_DEVICE_ROOT_FOLDER_H
#define ZORBEL_OTP_DEVICE_ROOT_FOLDER_H

#include <filesystem>
#include <string>

namespace device {

class root_folder {
  public:
    // An empty option: a new folder zorbel-device-XXXXXX under $TMPDIR (else /tmp), made
    // with mkdtemp, removed with everything in it when this ends: when the command
    // returns or stops at an error, and, with on_signals, when SIGINT, SIGTERM or SIGHUP
    // end the process (one such root at a time). cli::input_error when it cannot be made.
    explicit root_folder(const std::string &option, bool on_signals = true);
    ~root_folder();
    root_folder(const root_folder &) = delete;
    root_folder &operator=(const root_folder &) = delete;

    const std::filesystem::path &path() const { return path_; }
    bool temporary() const { return temporary_; }

  private:
    std::filesystem::path path_;
    bool temporary_ = false;
    bool on_signals_ = false;
};

} // namespace device

#endif
