// Small helpers shared by the tests: one format run on an image, the lines of a
// checksum call, and comparisons of record bytes. The host pieces (loader, images,
// records, device folder, names) are the emulated host's.
#ifndef ZORBEL_RUN_HELPERS_H
#define ZORBEL_RUN_HELPERS_H

#include <cstdint>
#include <string>
#include <vector>

#include "captures.h"
#include "eeprom_image.h"
#include "fixed_names.h"
#include "loader.h"
#include "sentinel_record.h"

namespace fixture {

using namespace hostemu;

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
formatted_record format_fresh_record(const loaded_library &lib, const eeprom_image &img);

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
