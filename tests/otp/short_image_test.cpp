// Images shorter than the decoded part: a block that does not lie wholly within the
// lent bytes counts as empty and is never read, not even its flag byte.
#include <gtest/gtest.h>

#include "lent_image.h"
#include "log_stub.h"
#include "run_helpers.h"

using namespace fixture;

namespace {

// The error mask a count leaves on a fresh library with an otherwise valid image:
// module info needs 9 bytes, AF 21, WB 39, LSC 1809, PDAF 2806, dual camera 4856.
uint32_t expected_mask(int32_t count)
{
    // The tests are independent, not a chain, since a short count cuts every block that ends
    // beyond it: 30 gives 0x02 + 0x10 + 0x08 + 0x20 = 0x3a. The bits do not follow the layout:
    // auto focus ends before white balance but has the higher bit.
    uint32_t mask = 0;
    if (count < 9) {
        mask |= 0x01;
    }
    if (count < 21) {
        mask |= 0x04;
    }
    if (count < 39) {
        mask |= 0x02;
    }
    if (count < 1809) {
        mask |= 0x10;
    }
    if (count < 2806) {
        mask |= 0x08;
    }
    if (count < 4856) {
        mask |= 0x20;
    }
    return mask;
}

// What one run left behind, copied out so that it can be checked after the library, record and
// buffer are gone.
struct short_run {
    std::vector<property> properties;
    std::vector<std::string> texts;
    std::vector<uint32_t> items;
};

// Formats the first count bytes of img on a fresh library. Callers that look only at the status
// can pass false for with_lines and get an empty texts list.
short_run run_guarded(const eeprom_image &img, int32_t count, bool with_lines = true)
{
    loaded_library lib;
    auto rec = sentinel_record();
    // The lent bytes end where the guard page begins, so reading even one byte past count faults
    // instead of quietly returning a neighbour's value.
    lent_image buffer(img.bytes(static_cast<size_t>(count)), lending::before_guard_page);
    rec->raw_buffer = buffer.data();
    rec->raw_num_bytes = count;
    start_capture();
    lib.format_calibration_data(rec.get());
    short_run r{captured_properties(), {}, {}};
    if (with_lines) {
        r.texts = captured_texts();
    }
    // Asked while the library and the lent buffer still exist, as both end with this function.
    r.items = query_items(lib, *rec);
    return r;
}

// Success sets one property. Failure sets two, in this order, with the mask in decimal: 0x3f
// becomes "63".
std::vector<property> properties_for(uint32_t mask)
{
    if (mask == 0) {
        return {{STATUS_PROPERTY, "ok"}};
    }
    return {{STATUS_PROPERTY, "fail"}, {STATUS_VALUE_PROPERTY, std::to_string(mask)}};
}

} // namespace

TEST(ShortImage, EveryCountReadsNothingPastItsEnd)
{
    const eeprom_image img = eeprom_image::valid();
    // The upper bound is included, so the loop also covers the first count at which all blocks
    // fit. ASSERT stops at the first wrong count rather than reporting thousands.
    for (int32_t count = 1; count <= 4856; ++count) {
        SCOPED_TRACE(count);
        const short_run r = run_guarded(img, count, false);
        ASSERT_EQ(r.properties, properties_for(expected_mask(count)));
        // Index 2 is the third log line. A short image has the driver's warning there; with a full
        // one that warning is absent and the next Enter line moves up. The format string is
        // compared, so the numbers play no part.
        const log_stub_record *third = log_stub_entry(2);
        ASSERT_NE(third, nullptr);
        ASSERT_EQ(std::string(third->fmt),
                  count < 4856 ? "<SENSOR><ERROR> %s: %d: OTP buffer short: %d bytes, %d needed\n"
                               : "<SENSOR><ERROR> %s: %d: Enter\n");
    }
}

TEST(ShortImage, FullImageAndCountsBeyondTheDecodedPartAreOk)
{
    const eeprom_image img = eeprom_image::valid();
    // 4856 is the exact fit; the larger counts show that extra bytes are accepted without a
    // warning.
    for (const int32_t count : {4856, 4857, 4953, 4954}) {
        SCOPED_TRACE(count);
        const short_run r = run_guarded(img, count);
        EXPECT_EQ(r.properties, properties_for(0));
        for (const std::string &t : r.texts) {
            EXPECT_EQ(t.find("OTP buffer short"), std::string::npos) << t;
        }
    }
}

TEST(ShortImage, DriverSaysHowShortTheImageIs)
{
    // 2805 is one byte less than PDAF needs, yet the warning names 4856, the end of the last
    // block: it speaks of the whole image, not of the first block cut.
    const short_run r = run_guarded(eeprom_image::valid(), 2805);
    ASSERT_GE(r.texts.size(), 3u);
    EXPECT_EQ(r.texts[1], std::string(DRIVER_NAME) + ":#,Total bytes in OTP buffer: 2805\n");
    EXPECT_EQ(r.texts[2], sensor_line(DRIVER_NAME, "OTP buffer short: 2805 bytes, 4856 needed\n"));
}

// Each count is one less than its block needs, the largest that must still be refused. Blocks
// further on are cut as well, but a case compares only the lines of its own step.
TEST(ShortImage, BlockCutByTheCountLogsEnterAndEmptyOnly)
{
    struct cut_case {
        const char *name;
        int32_t count;
        std::vector<std::string> lines;
    };
    const std::vector<cut_case> CASES = {
        {"ModuleInfo",
         8,
         {sensor_line(MODULE_INFO_NAME, "Enter\n"),
          sensor_line(MODULE_INFO_NAME, "empty module info!\n")}},
        {"AutoFocus",
         20,
         {sensor_line(AF_STEP_NAME, "Enter\n"),
          sensor_line(AF_STEP_NAME, "AF : empty or invalid data\n")}},
        {"WhiteBalance",
         38,
         {sensor_line(WB_STEP_NAME, "Enter\n"),
          sensor_line(WB_STEP_NAME, "AWB : empty or invalid data\n")}},
        {"LensShading",
         1808,
         {sensor_line(LSC_STEP_NAME, "Enter\n"),
          sensor_line(LSC_STEP_NAME, "LSC : empty or invalid data\n")}},
        // No flag line: the flag byte lies in the block, and the block is not read.
        {"Pdaf",
         2805,
         {std::string(PDAF_STEP_NAME) + ":#,Enter\n",
          sensor_line(PDAF_STEP_NAME, "pdaf : empty\n")}},
        {"DualCamera",
         4855,
         {sensor_line(DUALCAM_STEP_NAME, "arcsoft Enter\n"),
          sensor_line(DUALCAM_STEP_NAME, "arcsoft : empty\n")}},
    };
    const std::vector<std::pair<const char *, const char *>> steps = {
        {"ModuleInfo", MODULE_INFO_NAME}, {"AutoFocus", AF_STEP_NAME},
        {"WhiteBalance", WB_STEP_NAME},   {"LensShading", LSC_STEP_NAME},
        {"Pdaf", PDAF_STEP_NAME},         {"DualCamera", DUALCAM_STEP_NAME},
    };
    for (const cut_case &c : CASES) {
        SCOPED_TRACE(c.name);
        loaded_library lib;
        auto rec = sentinel_record();
        lent_image buffer(eeprom_image::valid().bytes(static_cast<size_t>(c.count)),
                          lending::before_guard_page);
        rec->raw_buffer = buffer.data();
        rec->raw_num_bytes = c.count;
        start_capture();
        lib.format_calibration_data(rec.get());
        // Finds the log function for the case by name. A case whose name is not in this table
        // would compare nothing, so both lists must spell the names alike.
        for (const auto &[name, function] : steps) {
            if (std::string(name) == c.name) {
                EXPECT_EQ(step_texts(function), c.lines);
            }
        }
    }
}

// Needs two runs on the same library: a fresh one reports the white-balance flag as 0 anyway, so
// only a flag set earlier can show that a cut block clears it.
TEST(ShortImage, CutBlocksClearTheirValidityFlags)
{
    loaded_library lib;
    auto rec = sentinel_record();
    const std::vector<uint8_t> full = eeprom_image::valid().bytes();
    format_run(lib, *rec, full);
    // Entries 1, 2 and 3 belong to auto focus, white balance and lens shading. The other three are
    // 0 even for a full valid image.
    EXPECT_EQ(query_items(lib, *rec), (std::vector<uint32_t>{0, 1, 1, 1, 0, 0}));
    // 30 bytes hold module info and auto focus, not white balance or lens shading.
    lent_image buffer(eeprom_image::valid().bytes(30), lending::before_guard_page);
    rec->raw_buffer = buffer.data();
    rec->raw_num_bytes = 30;
    start_capture();
    lib.format_calibration_data(rec.get());
    // Auto focus needs 21 of the 30 bytes and stays valid; the other two fall back to 0.
    EXPECT_EQ(query_items(lib, *rec), (std::vector<uint32_t>{0, 1, 0, 0, 0, 0}));
}

TEST(ShortImage, NegativeCountLendsNothing)
{
    loaded_library lib;
    auto rec = sentinel_record();
    const std::vector<uint8_t> image = eeprom_image::valid().bytes();
    rec->raw_buffer = image.data();
    // The buffer really holds a valid image, so a step that ignored the count would succeed and
    // its bit would be absent. Taken as unsigned, -5 would be a huge count and pass every length
    // test.
    rec->raw_num_bytes = -5;
    start_capture();
    lib.format_calibration_data(rec.get());
    // 0x3f is all six error bits together.
    EXPECT_EQ(captured_properties(), properties_for(0x3f));
    EXPECT_EQ(captured_texts()[2],
              sensor_line(DRIVER_NAME, "OTP buffer short: -5 bytes, 4856 needed\n"));
}
