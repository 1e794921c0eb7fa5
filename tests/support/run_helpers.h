// Small helpers shared by the tests: one format run on an image, and the library's
// log names.
#ifndef ZORBEL_RUN_HELPERS_H
#define ZORBEL_RUN_HELPERS_H

#include <cstdint>
#include <string>
#include <vector>

#include "captures.h"
#include "loaded_library.h"
#include "test_image.h"

namespace fixture {

// The names the library logs under.
constexpr const char DRIVER[] = "s5k3l8_vorn_eeprom_format_calibration_data";
constexpr const char MODULE_INFO[] = "s5k3l8_vorn_eeprom_get_module_info";
constexpr const char WB_STEP[] = "s5k3l8_vorn_eeprom_format_wbdata";
constexpr const char LSC_STEP[] = "s5k3l8_vorn_eeprom_format_lensshading";
constexpr const char AF_STEP[] = "s5k3l8_vorn_eeprom_format_afdata";
constexpr const char PDAF_STEP[] = "s5k3l8_vorn_eeprom_format_pdafgain";
constexpr const char DUALCAM_STEP[] = "s5k3l8_vorn_eeprom_format_arcsoft";
constexpr const char ITEMS_QUERY[] = "s5k3l8_vorn_eeprom_get_calibration_items";

constexpr const char STATUS_PROPERTY[] = "persist.camera.otp.main.status";
constexpr const char STATUS_VALUE_PROPERTY[] = "persist.camera.otp.main.status.value";

// The bytes of a record, for comparing whole records.
std::vector<uint8_t> record_bytes(const calibration_record &rec);

// "<SENSOR><ERROR> name: #: text" as the capture normalises it.
std::string sensor_line(const std::string &function, const std::string &text);

// The four lines of one checksum call.
std::vector<std::string> checksum_lines(const std::string &summary, bool good);

// Starts a fresh capture and runs one format call on rec lending image.
void format_run(const loaded_library &lib, calibration_record &rec,
                const std::vector<uint8_t> &image);

// One format run on a fresh sentinel record lending img: the record's bytes before
// the call (image lent) and after it.
struct formatted_record {
    std::unique_ptr<calibration_record> rec;
    std::vector<uint8_t> image;
    std::vector<uint8_t> before;
    std::vector<uint8_t> after() const { return record_bytes(*rec); }
};
formatted_record format_fresh_record(const loaded_library &lib, const test_image &img);

// The six item words after an items query.
std::vector<uint32_t> query_items(const loaded_library &lib, calibration_record &rec);

// Lines of texts that are logged under function.
std::vector<std::string> function_texts(const std::string &function);

// The stretches of bytes, [first, last], in which two records differ.
using byte_ranges = std::vector<std::pair<size_t, size_t>>;
byte_ranges changed_ranges(const std::vector<uint8_t> &before, const std::vector<uint8_t> &after);

// Bytes first..last of a record's bytes.
std::vector<uint8_t> span_of(const std::vector<uint8_t> &bytes, size_t first, size_t last);

// True when every byte that differs lies inside one of the allowed [first, last] spans.
bool only_changed_within(const std::vector<uint8_t> &before, const std::vector<uint8_t> &after,
                         const byte_ranges &allowed);

// The float's bits, for comparing floats exactly.
uint32_t float_bits(float value);

} // namespace fixture

#endif
