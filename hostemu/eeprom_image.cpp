// The image builder and the tests' valid sample.
#include "eeprom_image.h"

#include <algorithm>

namespace hostemu {

// Builds EEPROM images in memory, mostly by single-byte stores through set, which throws
// std::out_of_range for an offset past the image. Sixteen-bit fields go high byte first, so 1023
// is stored as 0x03 then 0xFF. The valid sample starts from an erased image, fills in the content
// and writes the checksums last, since a sum taken earlier would miss the bytes stored after it. A
// change applied to the finished sample leaves the sums as they were; a caller that wants them to
// match again calls fix_sums afterwards.
void eeprom_image::set_be16(size_t off, uint16_t value)
{
    set(off, static_cast<uint8_t>(value / 256));
    set(off + 1, static_cast<uint8_t>(value % 256));
}

void eeprom_image::apply(const byte_change &change)
{
    // BUMP is negative, so it cannot be confused with a byte value from 0 to 255. A bump wraps:
    // 0xFF becomes 0x00.
    if (change.value == BUMP) {
        bump(change.offset);
    } else {
        set(change.offset, static_cast<uint8_t>(change.value));
    }
}

eeprom_image eeprom_image::valid_with(const byte_change &change)
{
    eeprom_image m = valid();
    m.apply(change);
    return m;
}

void eeprom_image::fix_sums(const block_layout &block)
{
    // Each sum is taken from the bytes as they stand at that moment, so a sum byte written in an
    // earlier pass counts in a later span that covers it.
    for (const checksum_span &c : block.checksums) {
        set(c.sum_offset, stored_sum_for(bytes_, c));
    }
}

void eeprom_image::fix_sums()
{
    for (const block_layout &b : blocks()) {
        fix_sums(b);
    }
}

eeprom_image eeprom_image::erased()
{
    return eeprom_image();
}

eeprom_image eeprom_image::valid()
{
    eeprom_image m;
    const uint8_t module_info[] = {0x01, 0x01, 0x02, 0x03, 0x04, 0x12, 0x05, 0x1F};
    std::copy(std::begin(module_info), std::end(module_info), m.bytes_.begin());
    m.set(AF_FLAG_OFFSET, FLAG_PRESENT);
    m.set(AF_SUM_ONLY_OFFSETS[0], 0x11);
    m.set_be16(AF_INFINITY_OFFSET, 100);
    m.set_be16(AF_MACRO_OFFSET, 300);
    m.set(AF_SUM_ONLY_OFFSETS[1], 0x22);
    m.set(AF_SUM_ONLY_OFFSETS[2], 0x33);
    m.set(WB_FLAG_OFFSET, FLAG_PRESENT);
    m.set_be16(WB_R_GR_OFFSET, 512);
    m.set_be16(WB_B_GB_OFFSET, 1023);
    m.set_be16(WB_GB_GR_OFFSET, 1024);
    m.set_be16(WB_GOLDEN_R_GR_OFFSET, 1000);
    m.set_be16(WB_GOLDEN_B_GR_OFFSET, 1010);
    m.set_be16(WB_GOLDEN_GB_GR_OFFSET, 1020);
    m.set(LSC_FLAG_OFFSET, FLAG_PRESENT);
    for (size_t c = 0; c < MESH_COUNT; ++c) {
        m.set_be16(LSC_R_OFFSET + 2 * c, static_cast<uint16_t>(1000 + c));
        m.set_be16(LSC_GR_OFFSET + 2 * c, static_cast<uint16_t>(2000 + c));
        m.set_be16(LSC_GB_OFFSET + 2 * c, static_cast<uint16_t>(3000 + c));
        m.set_be16(LSC_B_OFFSET + 2 * c, static_cast<uint16_t>(4000 + c));
    }
    m.set(PDAF_FLAG_OFFSET, FLAG_PRESENT);
    m.set_be16(PDAF_VERSION_OFFSET, 3);
    m.set_be16(PDAF_MAP_WIDTH_OFFSET, 17);
    m.set_be16(PDAF_MAP_HEIGHT_OFFSET, 13);
    for (size_t i = 0; i < MESH_COUNT; ++i) {
        m.set_be16(PDAF_LEFT_OFFSET + 2 * i, static_cast<uint16_t>(500 + i));
        // These values lie above 32767, so a reader that took them as signed would show negative
        // gains.
        m.set_be16(PDAF_RIGHT_OFFSET + 2 * i, static_cast<uint16_t>(60000 + i));
    }
    m.set_be16(PDCCC_Q_FORMAT_OFFSET, 10);
    m.set_be16(PDCCC_WIDTH_OFFSET, 8);
    m.set_be16(PDCCC_HEIGHT_OFFSET, 6);
    for (size_t i = 0; i < PDCCC_COEFF_COUNT; ++i) {
        // The arithmetic is signed and the cast keeps the low 16 bits: coefficient 0 is -800,
        // stored as 0xFC 0xE0, and coefficient 22 is the first positive one, 14.
        m.set_be16(PDCCC_COEFF_OFFSET + 2 * i,
                   static_cast<uint16_t>(37 * static_cast<int>(i) - 800));
    }
    m.set(PDAF_GAIN_SUM_ENABLE_OFFSET, SUM_ENABLED);
    m.set(PDCCC_SUM_ENABLE_OFFSET, SUM_ENABLED);
    m.set(DUALCAM_FLAG_OFFSET, FLAG_PRESENT);
    for (size_t i = 0; i < DUALCAM_BLOB_SIZE; ++i) {
        // The cast wraps the pattern: byte 36 is 255, and byte 37 is 262 - 256 = 6.
        m.set(DUALCAM_BLOB_OFFSET + i, static_cast<uint8_t>(7 * i + 3));
    }
    m.fix_sums();
    return m;
}

std::vector<uint8_t> eeprom_image::bytes(size_t count) const
{
    std::vector<uint8_t> out(count, ERASED_BYTE);
    std::copy_n(bytes_.begin(), std::min(count, bytes_.size()), out.begin());
    return out;
}

} // namespace hostemu
