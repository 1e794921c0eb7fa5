// EEPROM images built from the reference layout: an erased one, the tests' valid
// sample, and byte changes on them; every checksum written by the layout's own
// arithmetic.
#ifndef ZORBEL_HOSTEMU_EEPROM_IMAGE_H
#define ZORBEL_HOSTEMU_EEPROM_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "reference_layout.h"

namespace hostemu {

// One change to an image byte: a value to store, or BUMP to add one to what is there.
constexpr int BUMP = -1;
struct byte_change {
    size_t offset;
    int value;
};

class eeprom_image {
  public:
    // Every block present with distinctive content and a matching checksum:
    // module info 01 02 03 04 12 05 1F (sum 0x40); AF infinity 100, macro 300, bytes
    // 13, 18, 19 = 0x11, 0x22, 0x33; WB r/gr 512, b/gb 1023, gb/gr 1024, golden 1000,
    // 1010, 1020; LSC cell c of R, Gr, Gb, B = 1000 + c, 2000 + c, 3000 + c,
    // 4000 + c; PDAF version 3, map 17 x 13, left gain 500 + i, right 60000 + i, PDCCC
    // Q 10, 8 x 6, coefficient i = 37 i - 800, both PDAF checksums enabled; blob byte
    // i = (7 i + 3) mod 256. Unused bytes stay erased.
    static eeprom_image valid();
    // An EEPROM never programmed: every byte 0xFF, so no block is present.
    static eeprom_image erased();
    // The valid image with one change.
    static eeprom_image valid_with(const byte_change &change);

    void set(size_t off, uint8_t value) { bytes_.at(off) = value; }
    void set_be16(size_t off, uint16_t value);
    void bump(size_t off) { set(off, static_cast<uint8_t>(bytes_.at(off) + 1)); }
    uint8_t at(size_t off) const { return bytes_.at(off); }
    void apply(const byte_change &change);
    // Writes the checksum byte of every checksum for the current content, in the
    // layout's order (the PDAF gain sum before the PDCCC sum, which covers it).
    void fix_sums();
    // Writes the checksum bytes of one block only.
    void fix_sums(const block_layout &block);

    // The first count bytes, as the host lends them; erased bytes past the image.
    std::vector<uint8_t> bytes(size_t count = IMAGE_SIZE) const;
    std::span<const uint8_t> view() const { return bytes_; }
    std::span<uint8_t> view() { return bytes_; }

  private:
    eeprom_image() : bytes_(IMAGE_SIZE, ERASED_BYTE) {}
    std::vector<uint8_t> bytes_;
};

} // namespace hostemu

#endif
