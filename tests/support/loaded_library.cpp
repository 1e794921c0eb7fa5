// Loading the calibration library the way the host does.
#include "loaded_library.h"

#include <cstring>
#include <dlfcn.h>
#include <stdexcept>

namespace fixture {
namespace {

// F is the exact function pointer type of the member being filled, so the declaration in the class
// decides how the export is called.
template <typename F> F resolve(void *handle, const char *name)
{
    void *sym = dlsym(handle, name);
    if (sym == nullptr) {
        throw std::runtime_error(std::string("missing export ") + name);
    }
    F fn;
    // Copying the bytes avoids a direct cast from an object pointer to a function pointer, which
    // C++ supports only conditionally.
    std::memcpy(&fn, &sym, sizeof fn);
    return fn;
}

} // namespace

loaded_library::loaded_library(const char *path)
{
    // RTLD_NOW makes an unresolved function fail here rather than at its first call; RTLD_LOCAL
    // keeps the library's symbols from serving libraries loaded later.
    handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        throw std::runtime_error(std::string("dlopen failed: ") + dlerror());
    }
    open_lib = resolve<decltype(open_lib)>(handle_, "s5k3l8_vorn_eeprom_open_lib");
    get_calibration_items = resolve<decltype(get_calibration_items)>(
        handle_, "s5k3l8_vorn_eeprom_get_calibration_items");
    format_calibration_data = resolve<decltype(format_calibration_data)>(
        handle_, "s5k3l8_vorn_eeprom_format_calibration_data");
    format_lensshading =
        resolve<decltype(format_lensshading)>(handle_, "s5k3l8_vorn_eeprom_format_lensshading");
}

loaded_library::~loaded_library()
{
    // Function pointers copied out of this object must not be called after this.
    dlclose(handle_);
}

std::unique_ptr<calibration_record> sentinel_record()
{
    auto rec = std::make_unique<calibration_record>();
    std::memset(rec.get(), 0xA5, sizeof *rec);
    return rec;
}

// Only the address and count are stored, so image must outlive the record's use and must not be
// resized meanwhile.
void lend_image(calibration_record &rec, const std::vector<uint8_t> &image)
{
    rec.raw_buffer = image.data();
    rec.raw_num_bytes = static_cast<int32_t>(image.size());
}

} // namespace fixture
