// The PDAF step: gain maps and PDCCC coefficients under one flag, the two optional
// checksums, the maps cleared before they are filled, and the dump read back from
// the record.
#include <gtest/gtest.h>

#include "run_helpers.h"

using namespace fixture;

namespace {

// Record bytes the step writes: VersionNum, MapWidth..pdccc_coeff[47], the PDCCC header.
const byte_ranges PDAF_WRITES = {{73920, 73921}, {73930, 75929}, {76236, 76241}};

// Part of this step's lines carry just the function name and ":#," in front, the rest have the
// form sensor_line builds. Texts are compared whole, so each expectation has to use the right one
// of the two.
std::string short_line(const std::string &text)
{
    return std::string(PDAF_STEP_NAME) + ":#," + text;
}

// For tests that look at the log alone; the record is dropped on return. The list also holds the
// lines of the checksum routine, which OptionalChecksums counts.
std::vector<std::string> dump_of_run(const eeprom_image &img)
{
    loaded_library lib;
    auto rec = sentinel_record();
    const std::vector<uint8_t> image = img.bytes();
    format_run(lib, *rec, image);
    return step_texts(PDAF_STEP_NAME);
}

} // namespace

// Checks both sides of the copy: the fields that must take the image's values, and the gaps
// between them that must keep the sentinel bytes.
TEST(Pdaf, ValidBlockFillsTheRecord)
{
    loaded_library lib;
    const formatted_record r = format_fresh_record(lib, eeprom_image::valid());
    const calibration_record *rec = r.rec.get();
    const std::vector<uint8_t> &before = r.before;
    EXPECT_EQ(rec->VersionNum, 3);
    EXPECT_EQ(rec->MapWidth, 17);
    EXPECT_EQ(rec->MapHeight, 13);
    EXPECT_EQ(rec->Left_GainMap[0], 500);
    // Index 220 is the last of 17 x 13 = 221 mesh points. The left map rises by one per point, 500
    // + 220 = 720, so a shifted or shortened copy shows up here.
    EXPECT_EQ(rec->Left_GainMap[220], 720);
    EXPECT_EQ(rec->Right_GainMap[0], 60000);
    EXPECT_EQ(rec->Right_GainMap[220], 60220);
    // The arrays have 475 entries but the image fills 221. The record started with non-zero
    // sentinel bytes, so zeros here prove that the step cleared the tail.
    for (int i = 221; i < 475; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(rec->Left_GainMap[i], 0);
        ASSERT_EQ(rec->Right_GainMap[i], 0);
    }
    EXPECT_EQ(rec->pdccc_q_format, 10);
    EXPECT_EQ(rec->pdccc_width, 8);
    EXPECT_EQ(rec->pdccc_height, 6);
    // Coefficients rise by 37 from -800: entry 21 is -800 + 777 = -23 and entry 22 is 14, so these
    // two straddle the change of sign. Entry 47 is the last of 8 x 6.
    EXPECT_EQ(rec->pdccc_coeff[0], -800);
    EXPECT_EQ(rec->pdccc_coeff[21], -23);
    EXPECT_EQ(rec->pdccc_coeff[22], 14);
    EXPECT_EQ(rec->pdccc_coeff[47], 939);
    // OffsetX..RatioY and the host's bytes after the 48th coefficient stay as they were.
    EXPECT_EQ(span_of(record_bytes(*rec), 73922, 73929), span_of(before, 73922, 73929));
    EXPECT_EQ(span_of(record_bytes(*rec), 75930, 76235), span_of(before, 75930, 76235));
}

TEST(Pdaf, DumpIsReadBackFromTheRecord)
{
    const std::vector<std::string> lines = dump_of_run(eeprom_image::valid());
    // Enter, flag line, two checksums, 38 dump lines, Exit.
    ASSERT_EQ(lines.size(), 2u + 8u + 38u + 1u);
    EXPECT_EQ(lines[0], short_line("Enter\n"));
    EXPECT_EQ(lines[1], sensor_line(PDAF_STEP_NAME, "xnnn => flag=0x1\n"));
    EXPECT_EQ(lines[10], short_line("-------------PDAF GAIN DUMP------------\n"));
    // The host's OffsetX..RatioY print as they stand: 0xA5A5.
    EXPECT_EQ(lines[11],
              short_line("s5k3l8_VersionNum: 3, OffsetX 42405, OffsetY 42405, RatioX 42405, "
                         "RatioY 42405,MapWidth 17, MapHeight 13\n"));
    EXPECT_EQ(lines[12], short_line("-----------Left_GainMap----------------\n"));
    EXPECT_EQ(lines[13],
              short_line("500, 501, 502, 503, 504, 505, 506, 507, 508, 509, 510, 511, 512, "
                         "513, 514, 515, 516\n"));
    // Row 13 starts at 500 + 12 * 17 = 704, and 13 + 12 gives its index, 25.
    EXPECT_EQ(lines[25],
              short_line("704, 705, 706, 707, 708, 709, 710, 711, 712, 713, 714, 715, 716, "
                         "717, 718, 719, 720\n"));
    EXPECT_EQ(lines[26], short_line("-----------Right_GainMap----------------\n"));
    EXPECT_EQ(lines[27],
              short_line("60000, 60001, 60002, 60003, 60004, 60005, 60006, 60007, 60008, "
                         "60009, 60010, 60011, 60012, 60013, 60014, 60015, 60016\n"));
    EXPECT_EQ(lines[40], short_line("-----------PDCCC----------------\n"));
    EXPECT_EQ(lines[41], sensor_line(PDAF_STEP_NAME, "Q Format=10, Width=8,height=6\n"));
    EXPECT_EQ(lines[42], short_line("-800, -763, -726, -689, -652, -615, -578, -541,\n"));
    // The sixth row starts at coefficient 40: -800 + 40 * 37 = 680.
    EXPECT_EQ(lines[47], short_line("680, 717, 754, 791, 828, 865, 902, 939,\n"));
    EXPECT_EQ(lines[48], short_line("Exit\n"));
}

TEST(Pdaf, FlagOtherThanOneIsEmpty)
{
    struct flag_case {
        uint8_t flag;
        const char *line;
    };
    const flag_case CASES[] = {
        {0x00, "xnnn => flag=0x0\n"}, {0x02, "xnnn => flag=0x2\n"}, {0xFF, "xnnn => flag=0xff\n"}};
    for (const flag_case &c : CASES) {
        SCOPED_TRACE(c.line);
        // A new library for each flag, because error bits from an earlier run would still be in
        // the reported status value.
        loaded_library lib;
        const formatted_record r =
            format_fresh_record(lib, eeprom_image::valid_with({PDAF_FLAG_OFFSET, c.flag}));
        const calibration_record *rec = r.rec.get();
        const std::vector<uint8_t> &before = r.before;
        // No checksum line appears between the flag line and the verdict: a flag other than 1 ends
        // the step before any sum is taken.
        EXPECT_EQ(step_texts(PDAF_STEP_NAME), (std::vector<std::string>{
                                                  short_line("Enter\n"),
                                                  sensor_line(PDAF_STEP_NAME, c.line),
                                                  sensor_line(PDAF_STEP_NAME, "pdaf : empty\n"),
                                              }));
        // Covers the whole PDAF part of the record, maps included: they are cleared only once the
        // block is accepted, so an empty block does not wipe what the host had.
        EXPECT_TRUE(
            changed_ranges(span_of(before, 73920, 76241), span_of(record_bytes(*rec), 73920, 76241))
                .empty());
        // The value is the error mask in decimal. 8 is this step's bit alone, so the other blocks
        // still pass.
        EXPECT_EQ(captured_properties(),
                  (std::vector<property>{{STATUS_PROPERTY, "fail"}, {STATUS_VALUE_PROPERTY, "8"}}));
    }
}

// Each of the two checksums has its own enable byte. The valid image has both on; the values 0, 2
// and 0xFF tried here all switch a check off. The gain sum is checked first, and its failure ends
// the step before the PDCCC sum is taken.
TEST(Pdaf, OptionalChecksums)
{
    using byte_changes = std::vector<byte_change>;
    struct sum_case {
        const char *name;
        byte_changes before_sums; // then every checksum is rewritten to match
        byte_changes after_sums;
        // Tells which check rejected the block: with both enabled, one call means the gain sum
        // failed and two mean the PDCCC sum was reached.
        size_t checksum_calls;
        bool accepted;
    };
    const std::vector<sum_case> CASES = {
        {"BothEnabledAndGood", {}, {}, 2, true},
        {"GainSumOff", {}, {{PDAF_GAIN_SUM_OFFSET, BUMP}}, 1, false},
        {"PdcccSumOff", {}, {{PDCCC_SUM_OFFSET, BUMP}}, 2, false},
        // The gain checksum byte lies in the PDCCC range: unchecked, it still counts.
        {"GainSumOffGainUnchecked",
         {{PDAF_GAIN_SUM_ENABLE_OFFSET, 0}},
         {{PDAF_GAIN_SUM_OFFSET, BUMP}},
         1,
         false},
        {"GainDataOffGainUnchecked",
         {{PDAF_GAIN_SUM_ENABLE_OFFSET, 0xFF}},
         {{PDAF_LEFT_OFFSET + 1, BUMP}},
         1,
         true},
        {"PdcccDataOffPdcccUnchecked",
         {{PDCCC_SUM_ENABLE_OFFSET, 2}},
         {{PDCCC_COEFF_OFFSET, BUMP}},
         1,
         true},
        {"NothingChecked",
         {{PDAF_GAIN_SUM_ENABLE_OFFSET, 0xFF}, {PDCCC_SUM_ENABLE_OFFSET, 0xFF}},
         {{PDAF_GAIN_SUM_OFFSET, BUMP}, {PDCCC_SUM_OFFSET, BUMP}},
         0,
         true},
    };
    const auto apply = [](eeprom_image &img, const byte_changes &changes) {
        for (const byte_change &change : changes) {
            img.apply(change);
        }
    };
    for (const sum_case &c : CASES) {
        SCOPED_TRACE(c.name);
        eeprom_image img = eeprom_image::valid();
        apply(img, c.before_sums);
        // The order matters. Enable bytes are set before the sums are rewritten, so they cause no
        // mismatch themselves; damage is done afterwards, or the rewrite would hide it.
        img.fix_sums();
        apply(img, c.after_sums);
        const std::vector<std::string> lines = dump_of_run(img);
        size_t calls = 0;
        for (const std::string &l : lines) {
            // The checksum routine logs one Enter line per call, so counting those counts the
            // calls.
            calls += l.find("s5k3l8_vorn_checksum: #: Enter") != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(calls, c.checksum_calls);
        // The last line gives the verdict: Exit is logged only for an accepted block, and a
        // rejected one ends with the invalid-data line.
        EXPECT_EQ(lines.back(), c.accepted
                                    ? short_line("Exit\n")
                                    : sensor_line(PDAF_STEP_NAME, "pdaf data invalid data\n"));
    }
}

// Both sums have to be checked before anything is copied. A step that copied the gain maps right
// after their own sum passed would leave a record half old and half new.
TEST(Pdaf, FailedPdcccKeepsEarlierGainMaps)
{
    loaded_library lib;
    auto rec = sentinel_record();
    const std::vector<uint8_t> first = eeprom_image::valid().bytes();
    format_run(lib, *rec, first);
    // The reference is the record after a good run, not the sentinel bytes, so cleared maps would
    // be noticed as well as overwritten ones.
    const std::vector<uint8_t> after_first = record_bytes(*rec);

    eeprom_image other = eeprom_image::valid();
    // Every left gain becomes 7, a value the first image does not have there, so an early copy
    // would be visible at once.
    for (size_t i = 0; i < MESH_COUNT; ++i) {
        other.set_be16(PDAF_LEFT_OFFSET + 2 * i, 7);
    }
    other.fix_sums(); // gain checksum good
    // Must follow fix_sums, which would otherwise repair the damaged byte.
    other.bump(PDCCC_SUM_OFFSET);
    const std::vector<uint8_t> second = other.bytes();
    format_run(lib, *rec, second);
    EXPECT_EQ(rec->Left_GainMap[0], 500);
    // Both ends of a range are inclusive: 73930 to 75929 is 2000 bytes, made of two sizes, two
    // maps of 475 and 48 coefficients, at two bytes each.
    for (const auto &[first_byte, last_byte] : PDAF_WRITES) {
        EXPECT_EQ(span_of(record_bytes(*rec), first_byte, last_byte),
                  span_of(after_first, first_byte, last_byte));
    }
    EXPECT_EQ(step_texts(PDAF_STEP_NAME).back(),
              sensor_line(PDAF_STEP_NAME, "pdaf data invalid data\n"));
}

TEST(Pdaf, SignedCoefficientsUnsignedGains)
{
    loaded_library lib;
    auto rec = sentinel_record();
    eeprom_image img = eeprom_image::valid();
    // The same bytes go to a gain and a coefficient: 0xFFFE must read as 65534 in the first and as
    // -2 in the second.
    img.set_be16(PDAF_LEFT_OFFSET, 0xFFFE);
    img.set_be16(PDCCC_COEFF_OFFSET, 0xFFFE);
    img.set_be16(PDCCC_COEFF_OFFSET + 2, 0x8000);
    // The Q format is unsigned too: 0x8001 has to print as 32769, not as a negative number.
    img.set_be16(PDCCC_Q_FORMAT_OFFSET, 0x8001);
    img.set_be16(PDAF_MAP_WIDTH_OFFSET, 0);
    img.set_be16(PDAF_MAP_HEIGHT_OFFSET, 0);
    img.fix_sums();
    const std::vector<uint8_t> image = img.bytes();
    format_run(lib, *rec, image);
    EXPECT_EQ(rec->Left_GainMap[0], 65534);
    EXPECT_EQ(rec->pdccc_coeff[0], -2);
    EXPECT_EQ(rec->pdccc_coeff[1], -32768);
    EXPECT_EQ(rec->pdccc_q_format, 0x8001);
    const std::vector<std::string> lines = step_texts(PDAF_STEP_NAME);
    // The same 49 lines as for a 17 x 13 map: the stored sizes are copied and printed but do not
    // steer the loops.
    ASSERT_EQ(lines.size(), 49u);
    // A map size of 0 x 0 still copies and prints 13 rows of 17.
    EXPECT_EQ(lines[11],
              short_line("s5k3l8_VersionNum: 3, OffsetX 42405, OffsetY 42405, RatioX 42405, "
                         "RatioY 42405,MapWidth 0, MapHeight 0\n"));
    // Compares the first entry only, by cutting the row before its neighbour 501. If that text is
    // missing, the whole row is compared and the check fails.
    EXPECT_EQ(lines[13].substr(0, lines[13].find(", 501")), short_line("65534"));
    EXPECT_EQ(lines[41], sensor_line(PDAF_STEP_NAME, "Q Format=32769, Width=8,height=6\n"));
    EXPECT_EQ(lines[42], short_line("-2, -32768, -726, -689, -652, -615, -578, -541,\n"));
}
