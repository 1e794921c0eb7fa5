// The host's calibration record in the device's 32-bit layout (4-byte pointers, as the
// ARM host holds it) and in this build's own (the workstation's is 64-bit): one table
// of the record's parts, each at its offset in both, through which a record is turned
// from one layout into the other part by part, and two records are compared. On the
// 32-bit build the two layouts are one, and the turning changes nothing but the
// pointer.
#ifndef ZORBEL_HOSTEMU_RECORD_LAYOUTS_H
#define ZORBEL_HOSTEMU_RECORD_LAYOUTS_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "s5k3l8_vorn_eeprom.h"

namespace hostemu {

// The record as the 32-bit device lays it out.
constexpr size_t DEVICE_RECORD_SIZE = 76244;
// A part that this build's layout does not hold (on the 64-bit build, the host's four
// bytes at 48..51, where its raw_num_bytes sits).
constexpr size_t NOT_IN_OWN_LAYOUT = SIZE_MAX;

enum class part_kind : uint8_t {
    host,    // the host's bytes, which the library never touches
    pointer, // raw_buffer: an address of the host's process, never carried over
    u16,
    s16,
    u32,
    s32,
    f32,
};

struct record_part {
    const char *name; // the header's field name, with its table's index for lsc_tables
    part_kind kind;
    size_t device_offset;
    size_t own_offset; // in this build's layout; NOT_IN_OWN_LAYOUT: no place here
    size_t size;       // in the device's layout
};

// Every byte of the device's record, in offset order, no part overlapping another.
std::span<const record_part> record_parts();

// Bytes of one element of a part (a whole host area is one element).
size_t element_size(const record_part &part);

// The device's record bytes into this build's record, part by part: the pointer is
// null (the record's buffer is lent for the calls only, in another process), host
// bytes without a place are left out. Throws std::invalid_argument unless bytes holds
// DEVICE_RECORD_SIZE.
void record_from_device(std::span<const uint8_t> bytes, calibration_record &out);
// This build's record in the device's layout: the pointer as null, the host bytes
// without a place as zero (the emulated host clears the record before each run).
std::vector<uint8_t> record_to_device(const calibration_record &rec);

} // namespace hostemu

#endif
