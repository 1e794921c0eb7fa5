// The calibration items query: the validity flags of the last formatting, in record
// order, with the three words this module never provides written as 0.
#include <gtest/gtest.h>

#include "run_helpers.h"

using namespace fixture;

namespace {

// Builds the one log line the query is expected to print. The line names white balance first,
// while the record holds auto focus in word 1, white balance in word 2 and lens shading in word 3,
// so items_line(1, 0, 1) belongs to the words {0, 0, 1, 1, 0, 0}.
std::string items_line(int wbc, int afc, int lsc)
{
    // The text is compared whole, so the two spaces before is_ois count. The last three values are
    // fixed at 0, like words 0, 4 and 5 of the record.
    return sensor_line(ITEMS_QUERY_NAME, "is_wbc:" + std::to_string(wbc) +
                                             ",is_afc:" + std::to_string(afc) +
                                             ",is_lsc:" + std::to_string(lsc) +
                                             ",is_dpc:0,is_insensor:0,  is_ois:0\n");
}

} // namespace

// With no formatting done, the query must still give six zeros and log its line.
TEST(CalibrationItems, BeforeAnyFormatting)
{
    loaded_library lib;
    auto rec = sentinel_record();
    start_capture();
    EXPECT_EQ(query_items(lib, *rec), (std::vector<uint32_t>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(captured_texts(), (std::vector<std::string>{items_line(0, 0, 0)}));
}

TEST(CalibrationItems, FlagsOfTheRunsSoFar)
{
    // One changed byte of the valid image, with the words and the log line expected after it.
    struct run_case {
        const char *name;
        byte_change change;
        std::vector<uint32_t> words;
        std::string line;
    };
    // Each case runs after a valid run in the same loaded library.
    const std::vector<run_case> CASES = {
        {"AllValid", {MODULE_FLAG_OFFSET, 0x01}, {0, 1, 1, 1, 0, 0}, items_line(1, 1, 1)},
        {"AutoFocusEmpty", {AF_FLAG_OFFSET, 0x00}, {0, 0, 1, 1, 0, 0}, items_line(1, 0, 1)},
        {"WhiteBalanceEmpty", {WB_FLAG_OFFSET, 0xFF}, {0, 1, 0, 1, 0, 0}, items_line(0, 1, 1)},
        {"LensShadingEmpty", {LSC_FLAG_OFFSET, 0x02}, {0, 1, 1, 0, 0, 0}, items_line(1, 1, 0)},
        {"AutoFocusCorruptKeepsOne",
         {AF_SUM_OFFSET, BUMP},
         {0, 1, 1, 1, 0, 0},
         items_line(1, 1, 1)},
        {"WhiteBalanceCorruptKeepsOne",
         {WB_SUM_OFFSET, BUMP},
         {0, 1, 1, 1, 0, 0},
         items_line(1, 1, 1)},
        {"PdafAndDualCameraHaveNoItem",
         {PDAF_FLAG_OFFSET, 0x00},
         {0, 1, 1, 1, 0, 0},
         items_line(1, 1, 1)},
    };
    for (const run_case &c : CASES) {
        SCOPED_TRACE(c.name);
        // Loaded anew for each case, so that flags left by the case before cannot decide this one.
        loaded_library lib;
        auto rec = sentinel_record();
        const std::vector<uint8_t> valid_image = eeprom_image::valid().bytes();
        // The valid run sets all three flags to 1 first. Only then does the second run show the
        // difference between an empty block, which clears its flag, and a corrupt one, which
        // leaves the 1 standing.
        format_run(lib, *rec, valid_image);
        const std::vector<uint8_t> image = eeprom_image::valid_with(c.change).bytes();
        format_run(lib, *rec, image);
        // Started after both format runs, so that only the query's own line is compared.
        start_capture();
        EXPECT_EQ(query_items(lib, *rec), c.words);
        EXPECT_EQ(captured_texts(), (std::vector<std::string>{c.line}));
    }
}

// The counterpart of AutoFocusCorruptKeepsOne: with the same bad checksum but no valid run before
// it, word 1 stays 0.
TEST(CalibrationItems, CorruptBlockOnAFreshLibraryStaysZero)
{
    loaded_library lib;
    auto rec = sentinel_record();
    eeprom_image img = eeprom_image::valid();
    img.bump(AF_SUM_OFFSET);
    const std::vector<uint8_t> image = img.bytes();
    format_run(lib, *rec, image);
    EXPECT_EQ(query_items(lib, *rec), (std::vector<uint32_t>{0, 0, 1, 1, 0, 0}));
}

TEST(CalibrationItems, WritesOnlyTheSixWords)
{
    loaded_library lib;
    auto rec = sentinel_record();
    const std::vector<uint8_t> image = eeprom_image::valid().bytes();
    format_run(lib, *rec, image);
    for (uint32_t &w : rec->calibration_items) {
        // No byte of this marker equals the matching byte of a 0 or 1, so each byte the query
        // writes shows up as changed. Words already holding the right values would hide the write.
        w = 0xDEADBEEF;
    }
    const std::vector<uint8_t> before = record_bytes(*rec);
    lib.get_calibration_items(rec.get());
    // Both ends of a range are included: 224 to 247 is 24 bytes, six words of four.
    EXPECT_EQ(changed_ranges(before, record_bytes(*rec)), (byte_ranges{{224, 247}}));
    EXPECT_EQ(
        std::vector<uint32_t>(std::begin(rec->calibration_items), std::end(rec->calibration_items)),
        (std::vector<uint32_t>{0, 1, 1, 1, 0, 0}));
}

TEST(CalibrationItems, NullRecordIsLoggedAndIgnored)
{
    loaded_library lib;
    start_capture();
    lib.get_calibration_items(nullptr);
    EXPECT_EQ(captured_texts(), (std::vector<std::string>{sensor_line(
                                    ITEMS_QUERY_NAME, "failed NULL pointer detected ctrl\n")}));
    EXPECT_TRUE(captured_properties().empty());
}
