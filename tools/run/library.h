// The tool as the host: loads the calibration library, reads a dump as the emulated
// EEPROM the way the module table says, and runs the format and the items operations
// (one run), keeping what the library logged and set.
#ifndef ZORBEL_OTP_RUN_LIBRARY_H
#define ZORBEL_OTP_RUN_LIBRARY_H

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device_folder.h"
#include "eeprom_read.h"
#include "export_contents.h"
#include "files/dump_file.h"
#include "kept_export.h"
#include "loader.h"
#include "s5k3l8_vorn_eeprom.h"

namespace run {

struct log_entry {
    int prio = 0;
    std::string tag;
    std::string text; // as formatted, trailing newlines included
};

// What one run left, its buffers reused from one dump to the next.
struct result {
    const char *build = nullptr; // the build that ran: "x86-64", "32-bit ARM, under qemu-arm"
    hostemu::eeprom_access access;
    std::vector<uint8_t> image; // the bytes lent to the library, exactly as many
    std::unique_ptr<calibration_record> record = std::make_unique<calibration_record>();
    std::vector<const char *> formats; // of the lines the library logged, in order
    bool log_kept = false;             // the lines' texts too
    std::vector<log_entry> log;
    size_t log_lines_lost = 0;
    std::vector<std::pair<std::string, std::string>> properties_set; // in order
    hostemu::export_seen export_seen; // what the emulated host saw of the export
    // With keep_export: the export file after a run that opened it; nullopt otherwise.
    std::optional<hostemu::export_contents> exported;
    // The export as the run left it, while it is kept in memory (hostemu/kept_export.h);
    // nullopt when it is not kept, and always from another machine's build.
    std::optional<hostemu::kept_export> export_after;
    // The record as a 32-bit host held it, when another machine's build ran; empty when
    // the tool's own build did (record holds the tool's view in either case).
    std::vector<uint8_t> device_record;
};

// The library the option names; an empty option: the one beside the tool (<tool
// folder>/../lib in the build tree and when installed).
std::string library_path(const std::string &option);
// The folder the tool's own program lies in (the working folder if it cannot be told).
std::filesystem::path own_folder();

// One loaded library for all the dumps of a command, in a link namespace of its own
// (hostemu::link_namespace::hosted): its own stand-ins, its file calls redirected on
// the thread that runs it, the tool's own calls never.
class library {
  public:
    // cli::input_error carries the loader's own message. device_root_fd: the device
    // root's folder (held by the caller), where the export file is read back from when
    // keep_export asks for it.
    explicit library(const std::string &path, int device_root_fd = -1);
    ~library();
    library(const library &) = delete;
    library &operator=(const library &) = delete;

    // Puts the library back in the state of a fresh load (status at zero), so that
    // the next dump is judged as by a freshly loaded library.
    void restore_fresh_state() { lib_->restore_fresh_state(); }

    // One run: the EEPROM read, format (slot 1), items (slot 0). The lines' formats are
    // always kept, their texts only with keep_log (formatting them is most of a run),
    // the export file's bytes only with keep_export.
    void run(const files::dump_file &dump, bool keep_log, result &out, bool keep_export = false);
    // The same keeping nothing: what bench measures.
    void run_quietly(const files::dump_file &dump, calibration_record &record,
                     std::vector<uint8_t> &image);

    const std::string &path() const { return lib_->path(); }
    // How the library's log stand-in treats its lines (a log_stub_mode) until the next
    // run sets it.
    void set_log_mode(int mode) const;

  private:
    // The stand-ins of the library's namespace, which it logs and sets properties in.
    struct stand_in_calls;
    void keep_log(result &out) const;

    std::unique_ptr<hostemu::loaded_library> lib_;
    std::unique_ptr<const stand_in_calls> stand_ins_;
    int device_root_fd_;
};

} // namespace run

#endif
