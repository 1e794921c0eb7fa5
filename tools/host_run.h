// The tool as the host: loads the calibration library, reads a dump as the emulated
// EEPROM the way the module table says, and runs the format and the items operations,
// collecting what the library logged and set.
#ifndef ZORBEL_OTP_HOST_RUN_H
#define ZORBEL_OTP_HOST_RUN_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "eeprom_read.h"
#include "loader.h"
#include "s5k3l8_vorn_eeprom.h"

namespace host {

struct dump_file {
    std::string path;
    std::vector<uint8_t> bytes;         // at most the image's 4954 bytes
    std::optional<uintmax_t> file_size; // where fstat knows it
    bool bytes_ignored = false;         // the file went on past 4954 bytes
};

// Reads the first 4954 bytes of a dump, whatever kind of file it is, holding no more;
// tool::input_error names the file and the cause.
dump_file read_dump(const std::string &path);

struct log_entry {
    int prio;
    std::string tag;
    std::string text; // as formatted, trailing newlines included
};

struct run_result {
    std::string dump_path;
    size_t dump_size = 0; // the file's size where known, else the bytes held
    std::optional<uintmax_t> dump_file_size;
    bool dump_bytes_ignored = false;
    hostemu::eeprom_access access;
    std::vector<uint8_t> image; // the bytes lent to the library, exactly as many
    std::unique_ptr<calibration_record> record;
    std::vector<log_entry> log;
    size_t log_dropped = 0;
    std::vector<std::pair<std::string, std::string>> properties_set; // in order
    int export_opens = 0;
};

// What a lean run keeps: enough to judge the dump, nothing formatted. Its buffers are
// reused from one dump to the next.
struct lean_run {
    hostemu::eeprom_access access;
    std::vector<uint8_t> image; // the bytes lent to the library, exactly as many
    std::unique_ptr<calibration_record> record = std::make_unique<calibration_record>();
    std::vector<const char *> formats; // of the lines the library logged, in order
    std::vector<std::pair<std::string, std::string>> properties_set; // in order
    int export_opens = 0;
};

// One loaded library for all the dumps of a command.
class calibration_library {
  public:
    // tool::input_error carries the loader's own message.
    explicit calibration_library(const std::string &path);

    // Puts the library back in the state of a fresh load (status at zero), so that
    // the next dump is judged as by a freshly loaded library.
    void restore_fresh_state() { lib_->restore_fresh_state(); }

    // One host cycle on one dump: access, format (slot 1), items (slot 0).
    run_result run(const dump_file &dump);
    // The same keeping the formats of the log lines instead of their texts.
    void run_lean(const dump_file &dump, lean_run &out);
    // The same without collecting anything: what bench measures.
    void run_quietly(const dump_file &dump, calibration_record &record,
                     std::vector<uint8_t> &image);

  private:
    std::unique_ptr<hostemu::loaded_library> lib_;
};

// The library next to the tool: <tool folder>/../lib in the build tree and when
// installed.
std::string default_library_path();

} // namespace host

#endif
