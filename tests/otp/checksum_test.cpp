// The block checksum: ranges, the unreduced sum in its line, and the comparison
// modulo 256, seen through the steps that call it.
#include <gtest/gtest.h>

#include "run_helpers.h"

using namespace fixture;

namespace {

// Every checksum line of one format run, summaries only.
std::vector<std::string> summaries(const eeprom_image &img)
{
    loaded_library lib;
    auto rec = sentinel_record();
    const std::vector<uint8_t> image = img.bytes();
    format_run(lib, *rec, image);
    std::vector<std::string> out;
    for (const std::string &t : function_texts("s5k3l8_vorn_checksum")) {
        if (t.find("s5k3l8_Checksum,") != std::string::npos ||
            t.find("Checksum good") != std::string::npos ||
            t.find("Checksum faild") != std::string::npos) {
            out.push_back(t.substr(t.find(": #: ") + 5));
        }
    }
    return out;
}

// All data bytes 0, every flag and enable byte 1, and the checksums that image needs
// when the flag bytes the PDAF gain and dual-camera sums include count, and the
// PDCCC sum takes in the gain enable byte and the gain checksum.
eeprom_image zeroed_blocks()
{
    eeprom_image img = eeprom_image::erased();
    for (size_t i = 0; i < IMAGE_SIZE; ++i) {
        img.set(i, 0);
    }
    for (const size_t flag :
         {MODULE_FLAG_OFFSET, AF_FLAG_OFFSET, WB_FLAG_OFFSET, LSC_FLAG_OFFSET, PDAF_FLAG_OFFSET,
          DUALCAM_FLAG_OFFSET, PDAF_GAIN_SUM_ENABLE_OFFSET, PDCCC_SUM_ENABLE_OFFSET}) {
        img.set(flag, 1);
    }
    img.set(PDAF_GAIN_SUM_OFFSET, 1); // the PDAF flag
    img.set(PDCCC_SUM_OFFSET, 2);     // byte 2802 plus byte 2803
    img.set(DUALCAM_SUM_OFFSET, 1);   // the dual-camera flag
    return img;
}

} // namespace

TEST(BlockChecksum, RangesAndPositionsOfEveryBlock)
{
    EXPECT_EQ(summaries(zeroed_blocks()),
              (std::vector<std::string>{
                  "s5k3l8_Checksum, 0x1~0x7 sum:0, pos:8, buf: 0\n",
                  "s5k3l8_eeprom_Checksum good\n",
                  "s5k3l8_Checksum, 0x1a~0x25 sum:0, pos:38, buf: 0\n",
                  "s5k3l8_eeprom_Checksum good\n",
                  "s5k3l8_Checksum, 0x28~0x70f sum:0, pos:1808, buf: 0\n",
                  "s5k3l8_eeprom_Checksum good\n",
                  "s5k3l8_Checksum, 0xd~0x13 sum:0, pos:20, buf: 0\n",
                  "s5k3l8_eeprom_Checksum good\n",
                  "s5k3l8_Checksum, 0x711~0xa8b sum:1, pos:2803, buf: 1\n",
                  "s5k3l8_eeprom_Checksum good\n",
                  "s5k3l8_Checksum, 0xa8c~0xaf3 sum:2, pos:2805, buf: 2\n",
                  "s5k3l8_eeprom_Checksum good\n",
                  "s5k3l8_Checksum, 0xaf6~0x12f6 sum:1, pos:4855, buf: 1\n",
                  "s5k3l8_eeprom_Checksum good\n",
              }));
}

TEST(BlockChecksum, FlagBytesInTheSumAreNotOptional)
{
    // A stored byte computed over the data alone misses the flag byte's 1.
    eeprom_image img = zeroed_blocks();
    img.set(PDAF_GAIN_SUM_OFFSET, 0);
    img.set(PDCCC_SUM_OFFSET, 1); // 2802 (1) + 2803 (0)
    img.set(DUALCAM_SUM_OFFSET, 0);
    const std::vector<std::string> s = summaries(img);
    ASSERT_EQ(s.size(), 12u);
    EXPECT_EQ(s[8], "s5k3l8_Checksum, 0x711~0xa8b sum:1, pos:2803, buf: 0\n");
    EXPECT_EQ(s[9], "s5k3l8_eeprom_Checksum faild\n");
    // The PDCCC sum is not reached once the gain sum failed.
    EXPECT_EQ(s[10], "s5k3l8_Checksum, 0xaf6~0x12f6 sum:1, pos:4855, buf: 0\n");
    EXPECT_EQ(s[11], "s5k3l8_eeprom_Checksum faild\n");
}

TEST(BlockChecksum, ComparesModulo256)
{
    struct mod_case {
        const char *name;
        uint8_t stored;
        const char *summary;
        bool good;
    };
    // Seven bytes of 0xFF sum to 1785 = 0x6F9: only 0xF9 matches, not 1785 mod 255 (0)
    // nor the complement of the low byte (0x06).
    const mod_case CASES[] = {
        {"LowByte", 0xF9, "s5k3l8_Checksum, 0x1~0x7 sum:1785, pos:8, buf: 249\n", true},
        {"Modulo255", 0x00, "s5k3l8_Checksum, 0x1~0x7 sum:1785, pos:8, buf: 0\n", false},
        {"Complement", 0x06, "s5k3l8_Checksum, 0x1~0x7 sum:1785, pos:8, buf: 6\n", false},
    };
    for (const mod_case &c : CASES) {
        SCOPED_TRACE(c.name);
        eeprom_image img = zeroed_blocks();
        for (size_t i = 1; i <= 7; ++i) {
            img.set(i, 0xFF);
        }
        img.set(MODULE_SUM_OFFSET, c.stored);
        const std::vector<std::string> s = summaries(img);
        ASSERT_GE(s.size(), 2u);
        EXPECT_EQ(s[0], c.summary);
        EXPECT_EQ(s[1],
                  c.good ? "s5k3l8_eeprom_Checksum good\n" : "s5k3l8_eeprom_Checksum faild\n");
    }
}

TEST(BlockChecksum, LargeSumIsPrintedUnreduced)
{
    // 1768 mesh bytes of 0xFF sum to 450840, whose low byte is 0x18.
    eeprom_image img = zeroed_blocks();
    for (size_t i = 40; i <= 1807; ++i) {
        img.set(i, 0xFF);
    }
    img.set(LSC_SUM_OFFSET, 0x18);
    const std::vector<std::string> s = summaries(img);
    ASSERT_GE(s.size(), 6u);
    EXPECT_EQ(s[4], "s5k3l8_Checksum, 0x28~0x70f sum:450840, pos:1808, buf: 24\n");
    EXPECT_EQ(s[5], "s5k3l8_eeprom_Checksum good\n");
}

TEST(BlockChecksum, EmptyBlockIsNotSummed)
{
    EXPECT_TRUE(summaries(eeprom_image::erased()).empty());
}
