// The white-balance step: ratios divided by 1023 in single precision, the inverted
// Gb/Gr, the flag rules and a failed block leaving the record as the host had it.
#include <gtest/gtest.h>

#include "run_helpers.h"

using namespace fixture;

namespace {

// Builds the whole expected log of an accepted block: Enter, four checksum lines, the given
// ratios, Exit. Six ratios make 12 lines, with the first ratio at index 5.
std::vector<std::string> wb_lines(const std::vector<std::string> &ratios)
{
    std::vector<std::string> out = {sensor_line(WB_STEP_NAME, "Enter\n")};
    // Bytes 26 to 37 hold six two-byte ratios and add up to 999. The stored sum is one byte, so it
    // keeps 999 - 3 * 256 = 231.
    const std::vector<std::string> sum =
        checksum_lines("0x1a~0x25 sum:999, pos:38, buf: 231", true);
    out.insert(out.end(), sum.begin(), sum.end());
    for (const std::string &r : ratios) {
        out.push_back(sensor_line(WB_STEP_NAME, "AWB : " + r + "\n"));
    }
    out.push_back(sensor_line(WB_STEP_NAME, "Exit\n"));
    return out;
}

} // namespace

TEST(WhiteBalance, ValidBlockFillsTheRatios)
{
    loaded_library lib;
    const formatted_record r = format_fresh_record(lib, eeprom_image::valid());
    const calibration_record *rec = r.rec.get();

    // The log shows gb/gr as read, 1024 / 1023 = 1.000978, while the record gets its inverse. The
    // golden ratios appear in the log only.
    EXPECT_EQ(
        step_texts(WB_STEP_NAME),
        wb_lines({"r/gr = 0.500489", "b/gb = 1.000000", "gb/gr = 1.000978",
                  "golden r/gr = 0.977517", "golden b/gr = 0.987292", "golden gb/gr = 0.997067"}));
    // One ratio from the image is repeated in all 16 entries. Bits are compared instead of values,
    // so a result worked out in another precision and rounded differently would fail.
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(float_bits(rec->awb_r_over_gr[i]), 0x3f002008u); // 512 / 1023
        EXPECT_EQ(float_bits(rec->awb_b_over_gb[i]), 0x3f800000u); // 1023 / 1023
    }
    // 1 / (1024 / 1023) in floats, not 1023 / 1024: 0.99902344
    EXPECT_EQ(float_bits(rec->awb_gr_over_gb), 0x3f7fc000u);
    // Besides its own 280..411, only the other blocks' fields change.
    EXPECT_TRUE(only_changed_within(
        r.before, r.after(), {{280, 411}, {412, 417}, {420, 427}, {428, 14587}, {73920, 76241}}));
    // Entry 2 is the white-balance validity flag.
    EXPECT_EQ(query_items(lib, *r.rec)[2], 1u);
}

// Covers the ends of the 16-bit range. The inverse is taken without a test for zero, so a stored 0
// yields infinity in the record but prints as plain 0.000000.
TEST(WhiteBalance, RatioEdgeValues)
{
    struct ratio_case {
        const char *name;
        uint16_t r_gr;
        uint16_t gb_gr;
        uint32_t r_bits;
        uint32_t inverse_bits;
        const char *r_text;
        const char *gb_gr_text;
    };
    // 0x8000 is 32768, and 32768 / 1023 = 32.031281; read as signed it would come out negative.
    // The inverse of that is about 0.0312.
    const ratio_case CASES[] = {
        {"Largest", 65535, 1023, 0x42801f88, 0x3f800000, "r/gr = 64.061584", "gb/gr = 1.000000"},
        {"ZeroGbGrGivesInfinity", 1, 0, 0x3a802008, 0x7f800000, "r/gr = 0.000978",
         "gb/gr = 0.000000"},
        {"HighBitIsNotSign", 0x8000, 0x8000, 0x42002008, 0x3cffc000, "r/gr = 32.031281",
         "gb/gr = 32.031281"},
    };
    for (const ratio_case &c : CASES) {
        SCOPED_TRACE(c.name);
        loaded_library lib;
        auto rec = sentinel_record();
        eeprom_image img = eeprom_image::valid();
        img.set_be16(WB_R_GR_OFFSET, c.r_gr);
        img.set_be16(WB_GB_GR_OFFSET, c.gb_gr);
        img.fix_sums();
        const std::vector<uint8_t> image = img.bytes();
        format_run(lib, *rec, image);
        // The last entry is checked, so a fill that stops early is caught.
        EXPECT_EQ(float_bits(rec->awb_r_over_gr[15]), c.r_bits);
        EXPECT_EQ(float_bits(rec->awb_gr_over_gb), c.inverse_bits);
        const std::vector<std::string> lines = step_texts(WB_STEP_NAME);
        ASSERT_EQ(lines.size(), 12u);
        // Index 5 is r/gr and 7 is gb/gr; b/gb at 6 is not changed by these cases.
        EXPECT_EQ(lines[5], sensor_line(WB_STEP_NAME, std::string("AWB : ") + c.r_text + "\n"));
        EXPECT_EQ(lines[7], sensor_line(WB_STEP_NAME, std::string("AWB : ") + c.gb_gr_text + "\n"));
    }
}

TEST(WhiteBalance, AllZeroBlockPassesWithInfiniteInverse)
{
    loaded_library lib;
    auto rec = sentinel_record();
    eeprom_image img = eeprom_image::valid();
    // Clears the twelve data bytes and the stored sum at 38. Zeros add up to 0, so the block
    // passes without fix_sums, and the flag byte lies outside this range and stays 1.
    for (size_t i = 26; i <= 38; ++i) {
        img.set(i, 0);
    }
    const std::vector<uint8_t> image = img.bytes();
    format_run(lib, *rec, image);
    EXPECT_EQ(float_bits(rec->awb_r_over_gr[0]), 0u);
    EXPECT_EQ(float_bits(rec->awb_b_over_gb[0]), 0u);
    // This is positive infinity, and the run still reports ok: the step does not judge the ratios
    // themselves.
    EXPECT_EQ(float_bits(rec->awb_gr_over_gb), 0x7f800000u);
    EXPECT_EQ(captured_properties(), (std::vector<property>{{STATUS_PROPERTY, "ok"}}));
}

TEST(WhiteBalance, EmptyOrCorruptBlockKeepsTheRecord)
{
    struct fail_case {
        const char *name;
        byte_change change;
        std::string last_line;
        // Shows how far the step got: 2 is Enter and the verdict, 6 has the four checksum lines in
        // between.
        size_t line_count;
    };
    // The last case alters a golden ratio, which never reaches the record but still counts in the
    // sum, so it too rejects the block.
    const fail_case CASES[] = {
        {"FlagZero", {WB_FLAG_OFFSET, 0x00}, "AWB : empty or invalid data\n", 2},
        {"FlagTwo", {WB_FLAG_OFFSET, 0x02}, "AWB : empty or invalid data\n", 2},
        {"FlagErased", {WB_FLAG_OFFSET, 0xFF}, "AWB : empty or invalid data\n", 2},
        {"StoredSumOff", {WB_SUM_OFFSET, BUMP}, "AWB data invalid data\n", 6},
        {"DataByteOff", {WB_GOLDEN_GB_GR_OFFSET + 1, BUMP}, "AWB data invalid data\n", 6},
    };
    for (const fail_case &c : CASES) {
        SCOPED_TRACE(c.name);
        loaded_library lib;
        const formatted_record r = format_fresh_record(lib, eeprom_image::valid_with(c.change));
        const std::vector<std::string> lines = step_texts(WB_STEP_NAME);
        ASSERT_EQ(lines.size(), c.line_count);
        EXPECT_EQ(lines.front(), sensor_line(WB_STEP_NAME, "Enter\n"));
        EXPECT_EQ(lines.back(), sensor_line(WB_STEP_NAME, c.last_line));
        // 280 to 411 is 132 bytes, or 33 floats: two arrays of 16 and the single inverse. None may
        // change when the block is refused.
        EXPECT_EQ(span_of(r.after(), 280, 411), span_of(r.before, 280, 411));
        EXPECT_EQ(captured_properties(),
                  (std::vector<property>{{STATUS_PROPERTY, "fail"}, {STATUS_VALUE_PROPERTY, "2"}}));
    }
}

// The order of runs is the test. The flag carries over between runs on one library, so each
// expectation depends on the image before it as well as on the current one.
TEST(WhiteBalance, ValidityFlagFollowsFlagByteNotChecksum)
{
    loaded_library lib;
    auto rec = sentinel_record();
    eeprom_image corrupt = eeprom_image::valid();
    corrupt.bump(WB_SUM_OFFSET);
    eeprom_image empty = eeprom_image::valid();
    empty.set(WB_FLAG_OFFSET, 0);
    const std::vector<uint8_t> valid_image = eeprom_image::valid().bytes();
    const std::vector<uint8_t> corrupt_image = corrupt.bytes();
    const std::vector<uint8_t> empty_image = empty.bytes();

    format_run(lib, *rec, corrupt_image);
    EXPECT_EQ(query_items(lib, *rec)[2], 0u); // never valid since the library was loaded
    format_run(lib, *rec, valid_image);
    EXPECT_EQ(query_items(lib, *rec)[2], 1u);
    format_run(lib, *rec, corrupt_image);
    EXPECT_EQ(query_items(lib, *rec)[2], 1u); // a bad checksum leaves the flag
    format_run(lib, *rec, empty_image);
    // Unlike a bad checksum, a flag byte of 0 takes the validity back.
    EXPECT_EQ(query_items(lib, *rec)[2], 0u);
    format_run(lib, *rec, valid_image);
    EXPECT_EQ(query_items(lib, *rec)[2], 1u);
    // The last image was valid, yet the status is still a failure with 2: error bits from earlier
    // runs stay in the mask. Tests that expect a given mask therefore load a new library.
    EXPECT_EQ(captured_properties(),
              (std::vector<property>{{STATUS_PROPERTY, "fail"}, {STATUS_VALUE_PROPERTY, "2"}}));
}
