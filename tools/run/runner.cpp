// The tool's own build as a runner, and the choice of runner by the library's machine.
#include "run/runner.h"

#include "cli/errors.h"
#include "run/arm_runner.h"
#include "run/elf_header.h"

namespace run {
namespace {

// The workstation's build, loaded into the tool.
class own_runner : public runner {
  public:
    // Loading happens in this initializer list, so a library that cannot be loaded makes the
    // constructor throw and open_runner hands back no runner.
    own_runner(const std::string &path, int device_root_fd)
        : path_(path), library_(path, device_root_fd)
    {
    }
    const char *build() const override { return OWN_BUILD_NAME; }
    const std::string &path() const override { return path_; }
    void restore_fresh_state() override { library_.restore_fresh_state(); }
    void run(const files::dump_file &dump, bool keep_log, result &out) override
    {
        // keep_export_ is read afresh at each run, so a keep_export() call made between two dumps
        // takes effect from the next one.
        library_.run(dump, keep_log, out, keep_export_);
    }

  private:
    std::string path_;
    library library_;
};

} // namespace

build_machine library_machine(const std::string &path)
{
    const std::optional<elf_identity> id = read_elf_identity(path);
    return id ? machine_of(*id) : build_machine::own;
}

std::unique_ptr<runner> open_runner(const runner_settings &settings)
{
    const std::optional<elf_identity> id = read_elf_identity(settings.library);
    // A file without a readable identity takes the own branch.
    switch (id ? machine_of(*id) : build_machine::own) {
    case build_machine::own:
        return std::make_unique<own_runner>(settings.library, settings.device_root_fd);
    case build_machine::arm32:
        // find_arm_needs is evaluated before the runner is built, so if it throws, no arm_runner
        // is constructed.
        return std::make_unique<arm_runner>(settings.library, settings.device_root_fd,
                                            find_arm_needs(settings.library, settings.arm_host));
    case build_machine::elsewhere:
        break;
    }
    // Reached only for build_machine::elsewhere. Dereferencing id holds here because an empty id
    // was mapped to own, which has already returned.
    throw cli::input_error(settings.library + ": a library for " + machine_text(*id) +
                           "; the tool runs " + OWN_BUILD_NAME +
                           " builds itself and 32-bit ARM builds (soft-float calls) under "
                           "qemu-arm");
}

} // namespace run
