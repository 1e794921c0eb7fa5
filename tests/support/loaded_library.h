// The calibration library loaded as the host loads it: dlopen of the built file and
// its exports resolved by name. Unloaded again at the end, so each instance starts
// with the library's status at zero.
#ifndef ZORBEL_LOADED_LIBRARY_H
#define ZORBEL_LOADED_LIBRARY_H

#include <memory>
#include <string>
#include <vector>

#include "s5k3l8_vorn_eeprom.h"

namespace fixture {

class loaded_library {
  public:
    explicit loaded_library(const char *path = ZORBEL_LIBRARY_PATH);
    ~loaded_library();
    loaded_library(const loaded_library &) = delete;
    loaded_library &operator=(const loaded_library &) = delete;

    void *handle() const { return handle_; }

    const module_table *(*open_lib)(void) = nullptr;
    void (*get_calibration_items)(calibration_record *) = nullptr;
    void (*format_calibration_data)(calibration_record *) = nullptr;
    void (*format_lensshading)(calibration_record *) = nullptr;

  private:
    void *handle_ = nullptr;
};

// A host record with every byte 0xA5, so that both "wrote nothing" and "wrote every
// field" show, lending image (which it does not own) with its exact size.
std::unique_ptr<calibration_record> sentinel_record();
void lend_image(calibration_record &rec, const std::vector<uint8_t> &image);

} // namespace fixture

#endif
