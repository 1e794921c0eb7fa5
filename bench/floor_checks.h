// Proof, before anything is measured, that the floors do the library's job: the same
// record bytes from the same sentinel record, and for (g) the same log lines and
// published properties.
#ifndef ZORBEL_BENCH_FLOOR_CHECKS_H
#define ZORBEL_BENCH_FLOOR_CHECKS_H

#include <cstdint>
#include <span>
#include <string>

#include "s5k3l8_vorn_eeprom.h"

namespace bench {

// (c) against a format call followed by the items query. The loaded library's status
// must still be clean. False with a message in error.
bool check_floor(calibration_record_op format, calibration_record_op items,
                 std::span<const uint8_t> image, std::string &error);

// (g) against a format call: takes the library's line numbers from its captured lines
// (prepare_log_calls_floor), then compares record bytes, every line's text and the
// properties. Leaves the log stand-in discarding. False with a message in error.
bool check_log_calls_floor(calibration_record_op format, std::span<const uint8_t> image,
                           std::string &error);

} // namespace bench

#endif
