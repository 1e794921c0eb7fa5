// The auto-focus step: signed actuator codes, the start code, the infinity margin
// with its negative zero, and the flag rules.
#include <gtest/gtest.h>

#include "run_helpers.h"

using namespace fixture;

TEST(AutoFocus, WorkedCodesAndMargins)
{
    struct af_case {
        const char *name;
        uint16_t infinity; // as stored, big-endian
        uint16_t macro;
        int16_t infinity_code;
        int16_t macro_code;
        // Compared as bits, since a float comparison takes 0.0 and -0.0 as equal.
        uint32_t margin_bits;
        const char *logged;
    };
    // For a negative infinity code the margin is -infinity / (macro - infinity): -50 and 150 give
    // 50 / 200 = 0.25, or 0x3e800000. Codes of zero or above give negative zero, whatever the
    // macro code. ZeroSpan divides 1 by 0 and gives positive infinity; Extremes has a span of
    // 65535, too wide for 16 bits, and gives just over 0.5.
    const af_case CASES[] = {
        {"Positive", 0x0064, 0x012C, 100, 300, 0x80000000, "AF OTP macro=300, infinity=100\n"},
        {"Zero", 0x0000, 0x0000, 0, 0, 0x80000000, "AF OTP macro=0, infinity=0\n"},
        {"NegativeInfinity", 0xFFCE, 0x0096, -50, 150, 0x3e800000,
         "AF OTP macro=150, infinity=-50\n"},
        {"BothNegative", 0xFF9C, 0xFF38, -100, -200, 0xbf800000,
         "AF OTP macro=-200, infinity=-100\n"},
        {"ZeroSpan", 0xFFFF, 0xFFFF, -1, -1, 0x7f800000, "AF OTP macro=-1, infinity=-1\n"},
        {"MacroBelowInfinity", 0x0190, 0x0010, 400, 16, 0x80000000,
         "AF OTP macro=16, infinity=400\n"},
        {"Extremes", 0x8000, 0x7FFF, -32768, 32767, 0x3f000080,
         "AF OTP macro=32767, infinity=-32768\n"},
    };
    for (const af_case &c : CASES) {
        SCOPED_TRACE(c.name);
        loaded_library lib;
        auto rec = sentinel_record();
        eeprom_image img = eeprom_image::valid();
        img.set_be16(AF_INFINITY_OFFSET, c.infinity);
        img.set_be16(AF_MACRO_OFFSET, c.macro);
        // Must follow both writes: the new codes change the block's sum, and a block with a wrong
        // sum is refused before anything is decoded.
        img.fix_sums();
        const std::vector<uint8_t> image = img.bytes();
        format_run(lib, *rec, image);
        EXPECT_EQ(rec->af_infinity_dac, c.infinity_code);
        EXPECT_EQ(rec->af_macro_dac, c.macro_code);
        EXPECT_EQ(rec->af_starting_dac, c.infinity_code);
        EXPECT_EQ(float_bits(rec->af_infinity_margin), c.margin_bits);
        // 0.15f, the same for every pair of codes.
        EXPECT_EQ(float_bits(rec->af_macro_margin), 0x3e19999au);
        const std::vector<std::string> lines = step_texts(AF_STEP_NAME);
        // Stops the test before the indexing below could run past the end.
        ASSERT_EQ(lines.size(), 7u);
        EXPECT_EQ(lines[5], sensor_line(AF_STEP_NAME, c.logged));
        EXPECT_EQ(lines[6], sensor_line(AF_STEP_NAME, "Exit\n"));
    }
}

TEST(AutoFocus, ValidBlockLines)
{
    loaded_library lib;
    auto rec = sentinel_record();
    const std::vector<uint8_t> image = eeprom_image::valid().bytes();
    format_run(lib, *rec, image);
    // Bytes 13..19: 11 00 64 01 2C 22 33 sum to 247; the undecoded ones count too.
    std::vector<std::string> expected = {sensor_line(AF_STEP_NAME, "Enter\n")};
    // The range in the text is hexadecimal: 0xd to 0x13 are bytes 13 to 19.
    for (const std::string &l : checksum_lines("0xd~0x13 sum:247, pos:20, buf: 247", true)) {
        expected.push_back(l);
    }
    expected.push_back(sensor_line(AF_STEP_NAME, "AF OTP macro=300, infinity=100\n"));
    expected.push_back(sensor_line(AF_STEP_NAME, "Exit\n"));
    // The whole list is compared, so an extra, absent or reordered line fails too.
    EXPECT_EQ(step_texts(AF_STEP_NAME), expected);
    EXPECT_EQ(query_items(lib, *rec)[1], 1u);
}

TEST(AutoFocus, EmptyOrCorruptBlockKeepsTheRecord)
{
    // One changed byte in a valid image, and what the step must then log and report.
    struct fail_case {
        const char *name;
        byte_change change;
        const char *last_line;
        uint32_t items_word;
    };
    // The flag word is 1 from a valid run before: empty clears it, corrupt keeps it.
    const fail_case CASES[] = {
        {"FlagZero", {AF_FLAG_OFFSET, 0x00}, "AF : empty or invalid data\n", 0},
        {"FlagTwo", {AF_FLAG_OFFSET, 0x02}, "AF : empty or invalid data\n", 0},
        {"FlagErased", {AF_FLAG_OFFSET, 0xFF}, "AF : empty or invalid data\n", 0},
        {"StoredSumOff", {AF_SUM_OFFSET, BUMP}, "AF data invalid data\n", 1},
        {"UndecodedByteOff", {19, BUMP}, "AF data invalid data\n", 1},
    };
    for (const fail_case &c : CASES) {
        SCOPED_TRACE(c.name);
        loaded_library lib;
        auto rec = sentinel_record();
        const std::vector<uint8_t> valid_image = eeprom_image::valid().bytes();
        // This valid run goes into another record, so the 1 that a corrupt block leaves in place
        // can only come from the state of the library, not from the record checked below.
        format_run(lib, *rec, valid_image);
        const formatted_record r = format_fresh_record(lib, eeprom_image::valid_with(c.change));
        // The range starts at af_macro_dac, at byte 412; a refused block must leave these bytes as
        // they were before the run.
        EXPECT_EQ(span_of(r.after(), 412, 427), span_of(r.before, 412, 427));
        EXPECT_EQ(step_texts(AF_STEP_NAME).back(), sensor_line(AF_STEP_NAME, c.last_line));
        EXPECT_EQ(query_items(lib, *r.rec)[1], c.items_word);
        // Both kinds of refusal report the same status and value.
        EXPECT_EQ(captured_properties(),
                  (std::vector<property>{{STATUS_PROPERTY, "fail"}, {STATUS_VALUE_PROPERTY, "4"}}));
    }
}
