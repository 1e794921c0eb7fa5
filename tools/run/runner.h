// The one way a command runs a dump, whichever build of the library judges it: the
// workstation's own build, loaded into the tool, or the device's 32-bit ARM build, run
// by an ARM build of the emulated host that the tool starts under qemu-arm and talks
// to. Both give the same result record, so every report is made the same way.
#ifndef ZORBEL_OTP_RUN_RUNNER_H
#define ZORBEL_OTP_RUN_RUNNER_H

#include <filesystem>
#include <memory>
#include <string>

#include "files/dump_file.h"
#include "run/elf_header.h"
#include "run/library.h"

namespace run {

class runner {
  public:
    runner() = default;
    virtual ~runner() = default;
    runner(const runner &) = delete;
    runner &operator=(const runner &) = delete;

    // The build that judges, as the reports name it: "x86-64", "32-bit ARM, under
    // qemu-arm".
    virtual const char *build() const = 0;
    // The library's path, as given.
    virtual const std::string &path() const = 0;
    // The next run starts from the library's freshly loaded state (status at zero).
    virtual void restore_fresh_state() = 0;
    // One run: the EEPROM read, format (slot 1), items (slot 0). The lines' formats are
    // always kept, their texts only with keep_log; the export file's bytes after a run
    // that opened it only once keep_export(true) was asked for (a comparison).
    virtual void run(const files::dump_file &dump, bool keep_log, result &out) = 0;
    void keep_export(bool keep) { keep_export_ = keep; }

  protected:
    bool keep_export_ = false;
};

struct runner_settings {
    std::string library;     // as library_path() gives it
    int device_root_fd = -1; // the device root's folder, held by the caller
    std::string arm_host;    // the ARM host program; empty: beside the library
};

// The runner for the library's machine, read from its ELF header. cli::input_error
// for a library of another machine (naming what was found), or when what an ARM run
// needs is missing (naming what to install or build); a file that is no ELF library
// is left to the loader, which says why in its own words.
std::unique_ptr<runner> open_runner(const runner_settings &settings);

// The machine a library was built for; the tool's own when its header cannot be read
// (the loader then says why).
build_machine library_machine(const std::string &path);

} // namespace run

#endif
