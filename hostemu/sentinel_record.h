// The host's calibration record as the tests, the fuzz target and the benchmarks
// hand it over: every byte 0xA5 beforehand, so that both "wrote nothing" and "wrote
// every field" show, and the host's own areas can be checked afterwards.
#ifndef ZORBEL_HOSTEMU_SENTINEL_RECORD_H
#define ZORBEL_HOSTEMU_SENTINEL_RECORD_H

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "s5k3l8_vorn_eeprom.h"

namespace hostemu {

constexpr uint8_t RECORD_SENTINEL = 0xA5;

void fill_sentinel(calibration_record &rec);
std::unique_ptr<calibration_record> sentinel_record();

// Lends image (not owned) with its exact size.
void lend_image(calibration_record &rec, std::span<const uint8_t> image);

// The record's bytes, for comparing whole records.
std::vector<uint8_t> record_bytes(const calibration_record &rec);

// The first area of the record that is the host's and no longer holds the sentinel
// (its name), or nullptr when the library left all of them alone.
const char *touched_host_area(const calibration_record &rec);

} // namespace hostemu

#endif
