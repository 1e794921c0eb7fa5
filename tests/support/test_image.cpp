// EEPROM images for the tests.
#include "test_image.h"

#include <algorithm>

namespace fixture {

// High byte first: 1000 is stored as 0x03, 0xE8.
void test_image::set_be16(size_t off, uint16_t value)
{
    set(off, static_cast<uint8_t>(value / 256));
    set(off + 1, static_cast<uint8_t>(value % 256));
}

void test_image::apply(const byte_change &change)
{
    // BUMP is -1, outside the byte range, so it cannot be mistaken for a value to store. Bumping
    // 0xFF wraps to 0.
    if (change.value == BUMP) {
        bump(change.offset);
    } else {
        set(change.offset, static_cast<uint8_t>(change.value));
    }
}

// The sums are not recomputed, so a change to a summed byte leaves its checksum stale unless the
// caller runs fix_sums.
test_image test_image::valid_with(const byte_change &change)
{
    test_image m = valid();
    m.apply(change);
    return m;
}

uint8_t test_image::sum_of(size_t first, size_t last) const
{
    uint8_t low = 0; // wraps by itself: the stored byte is the sum modulo 256
    // Both ends are included. For the valid image's AF block, 13..19, the bytes 17, 0, 100, 1, 44,
    // 34 and 51 give 247.
    for (size_t i = first; i <= last; ++i) {
        low = static_cast<uint8_t>(low + bytes_.at(i));
    }
    return low;
}

// The order matters for one pair: the gain sum at 2803 lies inside the PDCCC range, so it must be
// written first.
void test_image::fix_sums()
{
    set(MI_SUM, sum_of(1, 7));
    set(AF_SUM, sum_of(13, 19));
    set(WB_SUM, sum_of(26, 37));
    set(LSC_SUM, sum_of(40, 1807));
    set(PDAF_GAIN_SUM, sum_of(1809, 2699)); // from the PDAF flag on
    set(PDCCC_SUM, sum_of(2700, 2803));     // takes in the gain checksum byte
    set(DC_SUM, sum_of(2806, 4854));        // from the dual-camera flag on
}

test_image test_image::erased()
{
    return test_image();
}

test_image test_image::valid()
{
    test_image m;
    const uint8_t module_info[] = {0x01, 0x01, 0x02, 0x03, 0x04, 0x12, 0x05, 0x1F};
    std::copy(std::begin(module_info), std::end(module_info), m.bytes_.begin());
    m.set(AF_FLAG, 1);
    m.set(13, 0x11);
    m.set_be16(AF_INFINITY, 100);
    m.set_be16(AF_MACRO, 300);
    m.set(18, 0x22);
    m.set(19, 0x33);
    m.set(WB_FLAG, 1);
    m.set_be16(WB_R_GR, 512);
    m.set_be16(WB_B_GB, 1023);
    m.set_be16(WB_GB_GR, 1024);
    m.set_be16(WB_GOLDEN_R_GR, 1000);
    m.set_be16(WB_GOLDEN_B_GR, 1010);
    m.set_be16(WB_GOLDEN_GB_GR, 1020);
    m.set(LSC_FLAG, 1);
    for (size_t c = 0; c < MESH_CELLS; ++c) {
        // Two bytes a cell: 221 cells from 40 end right where LSC_GR starts, at 482.
        m.set_be16(LSC_R + 2 * c, static_cast<uint16_t>(1000 + c));
        m.set_be16(LSC_GR + 2 * c, static_cast<uint16_t>(2000 + c));
        m.set_be16(LSC_GB + 2 * c, static_cast<uint16_t>(3000 + c));
        m.set_be16(LSC_B + 2 * c, static_cast<uint16_t>(4000 + c));
    }
    m.set(PDAF_FLAG, 1);
    m.set_be16(PDAF_VERSION, 3);
    m.set_be16(PDAF_WIDTH, 17);
    m.set_be16(PDAF_HEIGHT, 13);
    for (size_t i = 0; i < MESH_CELLS; ++i) {
        m.set_be16(PDAF_LEFT + 2 * i, static_cast<uint16_t>(500 + i));
        m.set_be16(PDAF_RIGHT + 2 * i, static_cast<uint16_t>(60000 + i));
    }
    m.set_be16(PDCCC_Q, 10);
    m.set_be16(PDCCC_WIDTH, 8);
    m.set_be16(PDCCC_HEIGHT, 6);
    // 48 is the 8 x 6 map set just above.
    for (size_t i = 0; i < 48; ++i) {
        // The index is made signed so that the first coefficients can be negative. The first,
        // -800, is stored as 0xFCE0 in two's complement; the last is 939.
        m.set_be16(PDCCC_MAP + 2 * i, static_cast<uint16_t>(37 * static_cast<int>(i) - 800));
    }
    // This flag lies inside the PDCCC sum, so it has to be set before fix_sums.
    m.set(PDAF_GAIN_SUM_FLAG, 1);
    m.set(PDCCC_SUM_FLAG, 1);
    m.set(DC_FLAG, 1);
    for (size_t i = 0; i < DC_BLOB_SIZE; ++i) {
        // The cast keeps the low byte: i = 37 gives 262, stored as 6.
        m.set(DC_BLOB + i, static_cast<uint8_t>(7 * i + 3));
    }
    m.fix_sums();
    return m;
}

std::vector<uint8_t> test_image::bytes(size_t count) const
{
    // A count beyond the image is padded with 0xFF, the value of erased bytes; a smaller one cuts
    // the image short.
    std::vector<uint8_t> out(count, 0xFF);
    std::copy_n(bytes_.begin(), std::min(count, bytes_.size()), out.begin());
    return out;
}

} // namespace fixture
