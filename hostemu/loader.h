// The calibration library loaded as the host loads it: dlopen of the built file with
// RTLD_NOW, dlsym of the entry by name, the operations from the module table's slots.
// A load keeps a copy of the library's writable memory as it was right after loading,
// so that each run can start from that fresh state without unloading.
#ifndef ZORBEL_HOSTEMU_LOADER_H
#define ZORBEL_HOSTEMU_LOADER_H

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "s5k3l8_vorn_eeprom.h"

namespace hostemu {

// The library could not be loaded or lacks what the host needs; the text is the
// loader's own (dlerror), which names the file.
struct load_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Where the library goes: into the process's own link namespace (where a second load
// of the same file is the same copy; the program must define the calls of
// process_calls.cpp, or the load is refused), into a new namespace of its own (a
// private copy, with a status of its own), into the namespace of an already loaded
// object (beside it, binding to the libraries loaded there), or into a new namespace
// whose first object is the host-calls library (hosted: a private copy with its own
// stand-ins, whose file calls reach the emulated host of the calling thread, while the
// program's own calls stay the C library's; camera_calls.h). glibc gives a process at
// most 15 namespaces besides its own, fewer once each has taken its C library's share
// of the static TLS; a load past that fails with the loader's message.
enum class link_namespace { process, private_copy, beside, hosted };

struct load_options {
    link_namespace where = link_namespace::process;
    void *beside_handle = nullptr; // for link_namespace::beside: a handle from dlmopen
};

// The library this build made (tests, fuzz target, benchmarks).
const char *built_library_path();

class loaded_library {
  public:
    // A path without a folder is taken in the current folder, never searched for.
    // Throws load_error.
    explicit loaded_library(const std::string &path = built_library_path(),
                            const load_options &options = {});
    ~loaded_library();
    loaded_library(const loaded_library &) = delete;
    loaded_library &operator=(const loaded_library &) = delete;

    // The exports, resolved by name.
    const module_table *(*open_lib)(void) = nullptr;
    calibration_record_op get_calibration_items = nullptr;
    calibration_record_op format_calibration_data = nullptr;
    calibration_record_op format_lensshading = nullptr;

    // The module table, as the entry returned it at load.
    const module_table &table() const { return *table_; }
    // Slot 0 and slot 1 of the table, the way the host calls them.
    void format(calibration_record *rec) const { table_->format_calibration_data(rec); }
    void query_items(calibration_record *rec) const { table_->get_calibration_items(rec); }

    // Puts the library's writable memory back as it was right after loading: every
    // later call runs as in a freshly loaded library (status at zero).
    void restore_fresh_state();
    // Bytes of writable memory the restore puts back.
    size_t fresh_state_size() const;

    void *handle() const { return handle_; }
    // The library's own symbol, or one of the libraries it loaded (its stand-ins), as
    // its namespace holds them; nullptr when there is none.
    void *find(const char *name) const;
    const std::string &path() const { return path_; }

  private:
    struct saved_range {
        uint8_t *address;
        std::vector<uint8_t> bytes;
    };
    void keep_fresh_state();

    void close_calls();

    std::string path_;
    void *calls_handle_ = nullptr; // hosted: the namespace's host-calls library
    void *handle_ = nullptr;
    const module_table *table_ = nullptr;
    std::vector<saved_range> fresh_state_;
};

// True when the file is loaded in the process's own link namespace.
bool library_loaded(const std::string &path);

} // namespace hostemu

#endif
