// The format operation: argument checks, step order, status publication and how the
// status accumulates over the runs of one loaded library.
#include <cstdio>
#include <gtest/gtest.h>

#include "run_helpers.h"

using namespace fixture;

namespace {

// The text comes from the same %p conversion a C caller would use, because the form of a printed
// pointer, and of a null one above all, is left to the C library.
std::string pointer_text(const void *p)
{
    char text[64];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

// A failed run publishes two properties in this order: the word "fail", then the error mask as
// decimal text. Comparing the whole vector also catches a third property or a swapped order. White
// balance (2) and auto focus (4) together give the value "6".
std::vector<property> fail_properties(const std::string &value)
{
    return {{STATUS_PROPERTY, "fail"}, {STATUS_VALUE_PROPERTY, value}};
}

} // namespace

// The log holds the two lines and nothing else, so the null check has to come before the line with
// the byte count, which would read the record.
TEST(FormatDriver, NullRecordIsRejectedBeforeAnyRead)
{
    loaded_library lib;
    start_capture();
    lib.format_calibration_data(nullptr);
    EXPECT_EQ(captured_texts(), (std::vector<std::string>{
                                    sensor_line(DRIVER_NAME, "Enter\n"),
                                    sensor_line(DRIVER_NAME, "failed NULL pointer detected ctrl\n"),
                                }));
    EXPECT_TRUE(captured_properties().empty());
}

TEST(FormatDriver, MissingImageIsRejectedAndChangesNothing)
{
    struct missing_case {
        const char *name;
        bool null_buffer;
        int32_t count;
    };
    // Either condition alone is enough for the rejection, so the cases take a null buffer with a
    // full count, a zero count with a real buffer, and both at once.
    const missing_case CASES[] = {
        {"NullBuffer", true, 4954},
        {"NullBufferZeroCount", true, 0},
        {"ZeroCount", false, 0},
    };
    const std::vector<uint8_t> image = eeprom_image::valid().bytes();
    for (const missing_case &c : CASES) {
        SCOPED_TRACE(c.name);
        loaded_library lib;
        auto rec = sentinel_record();
        rec->raw_buffer = c.null_buffer ? nullptr : image.data();
        rec->raw_num_bytes = c.count;
        // The snapshot is taken after the test has set the buffer and the count; otherwise the
        // test's own two writes would show up as changes made by the call.
        const std::vector<uint8_t> before = record_bytes(*rec);
        start_capture();
        lib.format_calibration_data(rec.get());
        const std::string count = std::to_string(c.count);
        // The byte count is logged before the image is judged, so it appears even for a rejected
        // call. That line carries the bare function name and ":#,", not the prefix sensor_line
        // builds.
        EXPECT_EQ(
            captured_texts(),
            (std::vector<std::string>{
                sensor_line(DRIVER_NAME, "Enter\n"),
                std::string(DRIVER_NAME) + ":#,Total bytes in OTP buffer: " + count + "\n",
                sensor_line(DRIVER_NAME, "failed: Buff pointer " + pointer_text(rec->raw_buffer) +
                                             " buffer size " + count + "\n"),
            }));
        EXPECT_TRUE(captured_properties().empty());
        EXPECT_TRUE(changed_ranges(before, record_bytes(*rec)).empty());
        // The status is untouched too: nothing has been found valid or failed yet.
        EXPECT_EQ(query_items(lib, *rec), (std::vector<uint32_t>{0, 0, 0, 0, 0, 0}));
    }
}

// A rejected call has to leave the library's state alone as well as the record. The first run
// gives the query a mix of ones and zeros, so both a reset and a stray set would be seen.
TEST(FormatDriver, RejectedCallKeepsTheLastRunsStatus)
{
    loaded_library lib;
    auto rec = sentinel_record();
    eeprom_image img = eeprom_image::valid();
    img.set(AF_FLAG_OFFSET, 0);
    const std::vector<uint8_t> image = img.bytes();
    format_run(lib, *rec, image);
    rec->raw_buffer = nullptr;
    start_capture();
    lib.format_calibration_data(rec.get());
    EXPECT_TRUE(captured_properties().empty());
    EXPECT_EQ(query_items(lib, *rec), (std::vector<uint32_t>{0, 0, 1, 1, 0, 0}));
}

TEST(FormatDriver, RunsTheStepsInTheirOrder)
{
    loaded_library lib;
    auto rec = sentinel_record();
    // With an erased image each step finds its block empty. The full list of names therefore also
    // proves that a failing step does not stop the ones after it.
    const std::vector<uint8_t> image = eeprom_image::erased().bytes();
    format_run(lib, *rec, image);
    std::vector<std::string> enters;
    for (const log_line &l : captured_lines()) {
        // The search also matches "arcsoft Enter", the dual-camera step's own wording. Lines of
        // the checksum function are left out because it is a helper of the steps and would break
        // up their order.
        if (l.text.find("Enter") != std::string::npos && l.function != "s5k3l8_vorn_checksum") {
            enters.push_back(l.function);
        }
    }
    // The order of the steps is not the order of their error bits: lens shading (16) runs before
    // auto focus (4).
    EXPECT_EQ(enters,
              (std::vector<std::string>{DRIVER_NAME, MODULE_INFO_NAME, WB_STEP_NAME, LSC_STEP_NAME,
                                        AF_STEP_NAME, PDAF_STEP_NAME, DUALCAM_STEP_NAME}));
}

TEST(FormatDriver, ValidImagePublishesOkOnly)
{
    loaded_library lib;
    auto rec = sentinel_record();
    const std::vector<uint8_t> image = eeprom_image::valid().bytes();
    format_run(lib, *rec, image);
    // With no error bit set, the numeric value is not published at all, not even as "0"; the
    // one-element vector checks that.
    EXPECT_EQ(captured_properties(), (std::vector<property>{{STATUS_PROPERTY, "ok"}}));
    const std::vector<std::string> driver = function_texts(DRIVER_NAME);
    EXPECT_EQ(driver, (std::vector<std::string>{
                          sensor_line(DRIVER_NAME, "Enter\n"),
                          std::string(DRIVER_NAME) + ":#,Total bytes in OTP buffer: 4954\n",
                      }));
}

TEST(FormatDriver, OneEmptyBlockPublishesItsBit)
{
    struct block_case {
        const char *name;
        size_t flag_offset;
        uint8_t flag;
        const char *value_text;
        const char *mask_hex;
    };
    // The three kinds of flag value, 0x00, 0x02 and 0xFF, show that a block is not accepted merely
    // because its flag is nonzero. The mask is published in decimal but logged in hexadecimal, so
    // lens shading is "16" in the property and 0x10 in the log.
    const block_case CASES[] = {
        {"ModuleInfo", MODULE_FLAG_OFFSET, 0x00, "1", "0x1"},
        {"WhiteBalance", WB_FLAG_OFFSET, 0x02, "2", "0x2"},
        {"AutoFocus", AF_FLAG_OFFSET, 0xFF, "4", "0x4"},
        {"Pdaf", PDAF_FLAG_OFFSET, 0x00, "8", "0x8"},
        {"LensShading", LSC_FLAG_OFFSET, 0x00, "16", "0x10"},
        {"DualCamera", DUALCAM_FLAG_OFFSET, 0x00, "32", "0x20"},
    };
    for (const block_case &c : CASES) {
        SCOPED_TRACE(c.name);
        // Error bits pile up within one loaded library, so each case needs its own. With a shared
        // one, the white-balance case would publish 3 (1 | 2) where 2 is expected.
        loaded_library lib;
        auto rec = sentinel_record();
        eeprom_image img = eeprom_image::valid();
        img.set(c.flag_offset, c.flag);
        const std::vector<uint8_t> image = img.bytes();
        format_run(lib, *rec, image);
        EXPECT_EQ(captured_properties(), fail_properties(c.value_text));
        // The driver's error line has to be the last of the run, since the mask is complete only
        // after the final step.
        EXPECT_EQ(captured_texts().back(),
                  sensor_line(DRIVER_NAME, std::string("failed. OTP ERROR. ") + c.mask_hex + "\n"));
    }
}

TEST(FormatDriver, ErasedImageFailsEveryBlock)
{
    loaded_library lib;
    const formatted_record r = format_fresh_record(lib, eeprom_image::erased());
    const calibration_record *rec = r.rec.get();
    const std::vector<uint8_t> &before = r.before;
    // All six bits together: 1 + 2 + 4 + 8 + 16 + 32 = 63, which is 0x3f in the log line.
    EXPECT_EQ(captured_properties(), fail_properties("63"));
    EXPECT_EQ(captured_texts().back(), sensor_line(DRIVER_NAME, "failed. OTP ERROR. 0x3f\n"));
    EXPECT_TRUE(changed_ranges(before, record_bytes(*rec)).empty());
}

// The mask is only added to, never cleared, while the library stays loaded: 2 after the corrupt
// run, still 2 after a valid one, then 2 | 4 = 6 once the auto-focus flag is cleared.
TEST(FormatDriver, ErrorBitsOutliveLaterValidRuns)
{
    loaded_library lib;
    auto rec = sentinel_record();
    eeprom_image corrupt = eeprom_image::valid();
    // This damages the stored checksum and not the flag, so the bit comes from a failed
    // comparison; it is the same bit an empty white-balance block sets.
    corrupt.bump(WB_SUM_OFFSET);
    const std::vector<uint8_t> corrupt_image = corrupt.bytes();
    const std::vector<uint8_t> valid_image = eeprom_image::valid().bytes();

    format_run(lib, *rec, corrupt_image);
    EXPECT_EQ(captured_properties(), fail_properties("2"));
    format_run(lib, *rec, valid_image);
    EXPECT_EQ(captured_properties(), fail_properties("2"));
    EXPECT_EQ(captured_texts().back(), sensor_line(DRIVER_NAME, "failed. OTP ERROR. 0x2\n"));

    eeprom_image no_af = eeprom_image::valid();
    no_af.set(AF_FLAG_OFFSET, 0);
    const std::vector<uint8_t> no_af_image = no_af.bytes();
    format_run(lib, *rec, no_af_image);
    EXPECT_EQ(captured_properties(), fail_properties("6"));
}

TEST(FormatDriver, FreshlyLoadedLibraryStartsAtZero)
{
    {
        // The inner scope destroys this library before the next one is loaded. Its run leaves the
        // mask at 63, so any state that survived unloading would turn the second run's "ok" into
        // "fail".
        loaded_library first;
        auto rec = sentinel_record();
        const std::vector<uint8_t> image = eeprom_image::erased().bytes();
        format_run(first, *rec, image);
    }
    loaded_library second;
    auto rec = sentinel_record();
    const std::vector<uint8_t> image = eeprom_image::valid().bytes();
    format_run(second, *rec, image);
    EXPECT_EQ(captured_properties(), (std::vector<property>{{STATUS_PROPERTY, "ok"}}));
}

TEST(FormatDriver, EveryLineIsAnErrorUnderTheTag)
{
    loaded_library lib;
    auto rec = sentinel_record();
    const std::vector<uint8_t> image = eeprom_image::valid().bytes();
    format_run(lib, *rec, image);
    const std::vector<log_line> lines = captured_lines();
    // Without this check an empty capture would let the loop below pass without testing anything.
    ASSERT_FALSE(lines.empty());
    for (const log_line &l : lines) {
        // Priority 6 is the error level of the Android log.
        EXPECT_EQ(l.prio, 6) << l.text;
        EXPECT_EQ(l.tag, "zorbel") << l.text;
    }
}

TEST(FormatDriver, ValidRunWritesOnlyTheLibrarysFields)
{
    loaded_library lib;
    const formatted_record r = format_fresh_record(lib, eeprom_image::valid());
    const calibration_record *rec = r.rec.get();
    const std::vector<uint8_t> &before = r.before;
    // White balance, auto focus (not 418..419), the four lens-shading tables without
    // their pad bytes, VersionNum, MapWidth..pdccc_coeff[47], the PDCCC header.
    byte_ranges fields = {{280, 417}, {420, 427}};
    // Each table takes 3540 bytes: a 2-byte mesh_size, 2 pad bytes and 4 x 221 floats of 4 bytes
    // (3536). That is why the offsets are 3540 apart and the gains run from +4 to +3539.
    for (const size_t table : {428u, 3968u, 7508u, 11048u}) {
        fields.emplace_back(table, table + 1);
        fields.emplace_back(table + 4, table + 3539);
    }
    fields.insert(fields.end(), {{73920, 73921}, {73930, 75929}, {76236, 76241}});
    // This is the upper bound, no change outside the ranges. The loop after it gives the lower
    // bound, so a range that is listed but never written fails too.
    EXPECT_TRUE(only_changed_within(before, record_bytes(*rec), fields));
    // ... and each of those fields did change from the host's 0xA5 pattern somewhere.
    for (const auto &[first, last] : fields) {
        EXPECT_NE(span_of(record_bytes(*rec), first, last), span_of(before, first, last)) << first;
    }
}
