// Loading the calibration library the way the host does, and the sample images.
#include "host_library.h"

#include <cstring>

#include <dlfcn.h>

#include "test_image.h"

namespace bench {

// Fills lib only once the entry symbol has been found: the handle and table are stored first, then
// the two slots are checked, so a false return for a missing slot leaves lib partly set.
bool load_host_library(const char *path, void *namespace_handle, host_library &lib,
                       std::string &error)
{
    void *handle = nullptr;
    if (namespace_handle == nullptr) {
        handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    } else {
        // The namespace id comes from the handle, and dlmopen with that id places the library
        // beside what is already loaded there, so its symbols resolve against that namespace's
        // libraries.
        Lmid_t lmid = 0;
        if (dlinfo(namespace_handle, RTLD_DI_LMID, &lmid) != 0) {
            error = std::string("dlinfo: ") + dlerror();
            return false;
        }
        handle = dlmopen(lmid, path, RTLD_NOW | RTLD_LOCAL);
    }
    if (handle == nullptr) {
        error = std::string("loading the library: ") + dlerror();
        return false;
    }
    void *entry = dlsym(handle, "s5k3l8_vorn_eeprom_open_lib");
    if (entry == nullptr) {
        error = "the library has no s5k3l8_vorn_eeprom_open_lib";
        return false;
    }
    const module_table *(*open_lib)(void) = nullptr;
    // dlsym yields an object pointer; copying its bytes avoids a direct cast to a function
    // pointer, which C++ supports only conditionally.
    std::memcpy(&open_lib, &entry, sizeof open_lib);
    lib.handle = handle;
    lib.table = open_lib();
    lib.get_calibration_items = lib.table->get_calibration_items;
    lib.format_calibration_data = lib.table->format_calibration_data;
    if (lib.get_calibration_items == nullptr || lib.format_calibration_data == nullptr) {
        error = "the module table lacks slot 0 or slot 1";
        return false;
    }
    return true;
}

std::unique_ptr<calibration_record> lending_record(const std::vector<uint8_t> &image)
{
    auto rec = std::make_unique<calibration_record>();
    // The fill must come before the two assignments below, or it would overwrite them. Bytes a run
    // leaves alone still read 0xA5 afterwards.
    std::memset(rec.get(), 0xA5, sizeof *rec);
    rec->raw_buffer = image.data();
    rec->raw_num_bytes = static_cast<int32_t>(image.size());
    return rec;
}

std::vector<uint8_t> valid_image()
{
    return fixture::test_image::valid().bytes();
}

std::vector<uint8_t> erased_image()
{
    return fixture::test_image::erased().bytes();
}

} // namespace bench
