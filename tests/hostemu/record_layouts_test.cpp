// The record between the device's 32-bit layout and this build's: each field where the
// other layout has it, every byte back, and on the 32-bit build one layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "record_layouts.h"

namespace {

// The 32-bit layout has the host's bytes 48..51 where the 64-bit one has raw_num_bytes.
constexpr bool HOST_BYTES_48_KEPT = S5K3L8_VORN_POINTER_SIZE == 4;

void put(std::vector<uint8_t> &bytes, size_t at, std::vector<uint8_t> values)
{
    std::copy(values.begin(), values.end(), bytes.begin() + static_cast<long>(at));
}

// Each field at its device offset, written by hand from the 32-bit layout; the tool's
// view has each of them where its own layout puts it.
TEST(RecordLayouts, FieldsFromTheDevicesLayout)
{
    std::vector<uint8_t> device(hostemu::DEVICE_RECORD_SIZE, 0);
    put(device, 40, {0x78, 0x56, 0x34, 0x12});    // raw_buffer: the host's address
    put(device, 44, {0x5A, 0x13, 0x00, 0x00});    // raw_num_bytes 4954
    put(device, 48, {0xEE, 0xEE, 0xEE, 0xEE});    // host bytes with no place in a 64-bit record
    put(device, 52, {0x42});                      // host byte 52
    put(device, 236, {0x01, 0x00, 0x00, 0x00});   // calibration_items[3], is_lsc
    put(device, 408, {0x01, 0x00, 0x80, 0x3F});   // awb_gr_over_gb, 1.0f and a bit
    put(device, 412, {0x02, 0x81});               // af_macro_dac 0x8102
    put(device, 14584, {0x00, 0x00, 0x80, 0x44}); // lsc_tables[3].b_gain[220], 1024.0f
    put(device, 76240, {0x06, 0x00});             // pdccc_height
    put(device, 76243, {0x99});                   // the host's last byte
    auto rec = std::make_unique<calibration_record>();
    hostemu::record_from_device(device, *rec);
    EXPECT_EQ(rec->raw_buffer, nullptr);
    EXPECT_EQ(rec->raw_num_bytes, 4954);
    const auto *own = reinterpret_cast<const uint8_t *>(rec.get());
    EXPECT_EQ(own[52], 0x42); // host byte 52 in both layouts
    EXPECT_EQ(rec->calibration_items[3], 1u);
    EXPECT_EQ(std::bit_cast<uint32_t>(rec->awb_gr_over_gb), 0x3F800001u);
    EXPECT_EQ(rec->af_macro_dac, static_cast<int16_t>(0x8102));
    EXPECT_EQ(std::bit_cast<uint32_t>(rec->lsc_tables[3].b_gain[220]), 0x44800000u);
    EXPECT_EQ(rec->pdccc_height, 6);

    std::vector<uint8_t> expected = device;
    put(expected, 40, {0, 0, 0, 0}); // the pointer is never carried over
    if (!HOST_BYTES_48_KEPT) {
        put(expected, 48, {0, 0, 0, 0}); // as the 64-bit host leaves them: cleared
    }
    EXPECT_EQ(hostemu::record_to_device(*rec), expected);
}

// Every byte of the device's record but the pointer (and on the 64-bit build the four
// host bytes without a place) comes back where it was: no part is misplaced or
// overlaps another.
TEST(RecordLayouts, EveryByteComesBack)
{
    std::vector<uint8_t> device(hostemu::DEVICE_RECORD_SIZE);
    for (size_t i = 0; i < device.size(); ++i) {
        device[i] = static_cast<uint8_t>(i * 7 + i / 256 + 1);
    }
    auto rec = std::make_unique<calibration_record>();
    hostemu::record_from_device(device, *rec);
    const std::vector<uint8_t> back = hostemu::record_to_device(*rec);
    for (size_t i = 0; i < device.size(); ++i) {
        const bool dropped = (i >= 40 && i < 44) || (!HOST_BYTES_48_KEPT && i >= 48 && i < 52);
        ASSERT_EQ(back[i], dropped ? 0 : device[i]) << "byte " << i;
    }
}

#if S5K3L8_VORN_POINTER_SIZE == 4
// On the device's build the table is the record's own layout: turned into the device's
// bytes, a record is its own bytes, but for the pointer.
TEST(RecordLayouts, OneLayoutOnTheDevice)
{
    auto rec = std::make_unique<calibration_record>();
    auto *own = reinterpret_cast<uint8_t *>(rec.get());
    for (size_t i = 0; i < sizeof *rec; ++i) {
        own[i] = static_cast<uint8_t>(i * 13 + 5);
    }
    rec->raw_buffer = nullptr;
    const std::vector<uint8_t> device = hostemu::record_to_device(*rec);
    ASSERT_EQ(device.size(), sizeof *rec);
    EXPECT_TRUE(std::equal(device.begin(), device.end(), own));
}
#endif

} // namespace
