// Builds EEPROM images for the tests, with offsets written out from the byte map and
// checksum arithmetic of the tests' own.
#ifndef ZORBEL_TEST_IMAGE_H
#define ZORBEL_TEST_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fixture {

constexpr size_t IMAGE_SIZE = 4954;
constexpr size_t USED_SIZE = 4856;

// Offsets of the image, as the EEPROM is programmed.
constexpr size_t MI_FLAG = 0;
constexpr size_t MI_ID = 1;
constexpr size_t MI_YEAR = 5;
constexpr size_t MI_SUM = 8;
constexpr size_t AF_FLAG = 12;
constexpr size_t AF_INFINITY = 14;
constexpr size_t AF_MACRO = 16;
constexpr size_t AF_SUM = 20;
constexpr size_t WB_FLAG = 25;
constexpr size_t WB_R_GR = 26;
constexpr size_t WB_B_GB = 28;
constexpr size_t WB_GB_GR = 30;
constexpr size_t WB_GOLDEN_R_GR = 32;
constexpr size_t WB_GOLDEN_B_GR = 34;
constexpr size_t WB_GOLDEN_GB_GR = 36;
constexpr size_t WB_SUM = 38;
constexpr size_t LSC_FLAG = 39;
constexpr size_t LSC_R = 40;
constexpr size_t LSC_GR = 482;
constexpr size_t LSC_GB = 924;
constexpr size_t LSC_B = 1366;
constexpr size_t LSC_SUM = 1808;
constexpr size_t PDAF_FLAG = 1809;
constexpr size_t PDAF_VERSION = 1810;
constexpr size_t PDAF_WIDTH = 1812;
constexpr size_t PDAF_HEIGHT = 1814;
constexpr size_t PDAF_LEFT = 1816;
constexpr size_t PDAF_RIGHT = 2258;
constexpr size_t PDCCC_Q = 2700;
constexpr size_t PDCCC_WIDTH = 2702;
constexpr size_t PDCCC_HEIGHT = 2704;
constexpr size_t PDCCC_MAP = 2706;
constexpr size_t PDAF_GAIN_SUM_FLAG = 2802;
constexpr size_t PDAF_GAIN_SUM = 2803;
constexpr size_t PDCCC_SUM_FLAG = 2804;
constexpr size_t PDCCC_SUM = 2805;
constexpr size_t DC_FLAG = 2806;
constexpr size_t DC_BLOB = 2807;
constexpr size_t DC_BLOB_SIZE = 2048;
constexpr size_t DC_SUM = 4855;
constexpr size_t MESH_CELLS = 221;

// One change to an image byte: a value to store, or BUMP to add one to what is there.
constexpr int BUMP = -1;
struct byte_change {
    size_t offset;
    int value;
};

class test_image {
  public:
    // Every block present with distinctive content and a matching checksum:
    // module info 01 02 03 04 12 05 1F (sum 0x40); AF infinity 100, macro 300;
    // WB r/gr 512, b/gb 1023, gb/gr 1024, golden 1000, 1010, 1020; LSC cell c of
    // R, Gr, Gb, B = 1000 + c, 2000 + c, 3000 + c, 4000 + c; PDAF version 3, map
    // 17 x 13, left gain 500 + i, right 60000 + i, PDCCC Q 10, 8 x 6, coefficient i
    // = 37 i - 800, both PDAF checksums enabled; blob byte i = (7 i + 3) mod 256.
    static test_image valid();
    // An EEPROM never programmed: every byte 0xFF, so no block is present.
    static test_image erased();

    void set(size_t off, uint8_t value) { bytes_.at(off) = value; }
    void set_be16(size_t off, uint16_t value);
    void bump(size_t off) { set(off, static_cast<uint8_t>(bytes_.at(off) + 1)); }
    uint8_t at(size_t off) const { return bytes_.at(off); }
    void apply(const byte_change &change);
    // The valid image with one change.
    static test_image valid_with(const byte_change &change);
    // Writes every block's checksum byte for its current content.
    void fix_sums();

    // The first count bytes, as the host lends them.
    std::vector<uint8_t> bytes(size_t count = IMAGE_SIZE) const;

  private:
    test_image() : bytes_(IMAGE_SIZE, 0xFF) {}
    uint8_t sum_of(size_t first, size_t last) const;
    std::vector<uint8_t> bytes_;
};

} // namespace fixture

#endif
