// The calibration library as the host uses it: dlopen of the built file, the entry
// resolved by name, the operations taken from the module table.
#ifndef ZORBEL_BENCH_HOST_LIBRARY_H
#define ZORBEL_BENCH_HOST_LIBRARY_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "s5k3l8_vorn_eeprom.h"

namespace bench {

struct host_library {
    void *handle = nullptr;
    const module_table *table = nullptr;
    calibration_record_op get_calibration_items = nullptr;   // slot 0
    calibration_record_op format_calibration_data = nullptr; // slot 1
};

// Loads the library at path into the process (dlopen, RTLD_NOW), or into a new link
// namespace whose log library is the one already loaded there (namespace_handle
// non-null: a handle from dlmopen). Returns false with a message in error.
bool load_host_library(const char *path, void *namespace_handle, host_library &lib,
                       std::string &error);

// A host record with every byte 0xA5, lending image for as long as both live.
std::unique_ptr<calibration_record> lending_record(const std::vector<uint8_t> &image);

// The sample images: every block present and valid; an EEPROM never programmed.
std::vector<uint8_t> valid_image();
std::vector<uint8_t> erased_image();

} // namespace bench

#endif
