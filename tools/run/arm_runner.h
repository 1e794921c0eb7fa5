// The 32-bit ARM build of the library, run by the ARM build of the emulated host: the
// tool starts the host under qemu-arm with one end of a socket pair, has it load the
// library, and for each dump sends the dump and takes back what the run left, turning
// the 32-bit record into its own view part by part.
#ifndef ZORBEL_OTP_RUN_ARM_RUNNER_H
#define ZORBEL_OTP_RUN_ARM_RUNNER_H

#include <filesystem>
#include <string>
#include <unordered_set>

#include <sys/types.h>

#include "run/arm_needs.h"
#include "run/runner.h"

namespace run {

class arm_runner : public runner {
  public:
    // Starts the host and has it load the library, the export going beneath the device
    // root's folder device_root_fd (held by the caller), which the host is given as a
    // descriptor of its own. cli::input_error when the host cannot be started, or stops,
    // or says why it cannot go on (a library that does not load).
    arm_runner(const std::string &library, int device_root_fd, const arm_needs &needs);
    ~arm_runner() override;
    arm_runner(const arm_runner &) = delete;
    arm_runner &operator=(const arm_runner &) = delete;

    const char *build() const override;
    const std::string &path() const override { return library_; }
    void restore_fresh_state() override { fresh_ = true; }
    void run(const files::dump_file &dump, bool keep_log, result &out) override;

  private:
    void start(const arm_needs &needs, int device_root_fd);
    // The host's reply of the expected kind; a failure message, the end of the stream or
    // a broken message becomes the input error that says so.
    std::vector<uint8_t> reply(uint32_t expected);
    [[noreturn]] void host_stopped(const std::string &why);
    // The same text always gives the same pointer, so that a format is a format as in
    // the tool's own runs, where it points into the loaded library.
    const char *interned(std::string format);

    std::string library_;
    int fd_ = -1;
    pid_t pid_ = -1;
    bool fresh_ = false;
    std::unordered_set<std::string> formats_;
};

} // namespace run

#endif
