// The tool as the host: loads the calibration library, reads the module table, reads
// a dump as the emulated EEPROM the way the table says, and runs the format and the
// items operations, collecting what the library logged and set.
#ifndef ZORBEL_OTP_HOST_RUN_H
#define ZORBEL_OTP_HOST_RUN_H

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "s5k3l8_vorn_eeprom.h"

namespace host {

// A failure the user must fix: a bad dump, a library that does not load. The text
// is the one line the tool prints.
struct input_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct dump_file {
    std::string path;
    std::vector<uint8_t> bytes;
};

// Reads a whole dump; input_error names the file and the cause.
dump_file read_dump(const std::string &path);

struct log_entry {
    int prio;
    std::string tag;
    std::string text; // as formatted, trailing newlines included
};

struct eeprom_read {
    uint32_t slave_address;
    uint32_t register_address;
    uint32_t requested; // bytes the table asks for
    uint32_t delivered; // bytes the dump had from that address on
};

struct run_result {
    std::string dump_path;
    size_t dump_size = 0;
    uint32_t power_up_steps = 0;
    uint32_t power_down_steps = 0;
    std::vector<eeprom_read> reads;
    std::vector<uint8_t> image; // the bytes lent to the library, exactly as many
    std::unique_ptr<calibration_record> record;
    std::vector<log_entry> log;
    size_t log_dropped = 0;
    std::vector<std::pair<std::string, std::string>> properties_set; // in order
    int export_opens = 0;
};

// Kept from the first dump to the last only with --sequence.
class calibration_library {
  public:
    // input_error carries the loader's own message.
    explicit calibration_library(const std::string &path);
    ~calibration_library();
    calibration_library(const calibration_library &) = delete;
    calibration_library &operator=(const calibration_library &) = delete;

    // One host cycle on one dump: access, format (slot 1), items (slot 0).
    run_result run(const dump_file &dump);
    // The same without collecting anything: what bench measures.
    void run_quietly(const dump_file &dump, calibration_record &record,
                     std::vector<uint8_t> &image);

    // Closes the library and checks with the loader that it is really gone, so a
    // new load starts at a zero status; input_error when it stays loaded.
    void unload();

  private:
    const module_table *table() const;
    void read_eeprom(const dump_file &dump, std::vector<uint8_t> &image,
                     std::vector<eeprom_read> *reads) const;

    std::string path_;
    void *handle_ = nullptr;
    const module_table *(*open_lib_)() = nullptr;
};

// The library next to the tool: <tool folder>/../lib in the build tree and when
// installed.
std::string default_library_path();

} // namespace host

#endif
