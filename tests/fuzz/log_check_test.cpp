// The fuzz target's check of the log's value lines: the library's run on an image
// passes it when checked against that image, and traps, naming the first line that
// differs, against an image that differs in a value only the log shows. Those images
// keep the block's byte sum, so that every checksum line still matches and the value's
// own line is the first to differ, as when the library reads the value from elsewhere.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "log_check.h"
#include "log_stub.h"
#include "run_helpers.h"

using namespace fixture;

namespace {

// The fuzz target's calls on a sentinel record lending image, the log kept.
std::unique_ptr<calibration_record> run_as_the_fuzzer(const loaded_library &lib,
                                                      const std::vector<uint8_t> &image)
{
    std::unique_ptr<calibration_record> rec = sentinel_record();
    lend_image(*rec, image);
    log_stub_set_mode(LOG_STUB_CAPTURE);
    lib.format(rec.get());
    lib.query_items(rec.get());
    lib.format_lensshading(rec.get());
    lib.query_items(rec.get());
    return rec;
}

// The text as a death test's pattern matches it literally.
std::string literal_pattern(const std::string &text)
{
    std::string pattern;
    for (const char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) {
            pattern += '\\';
        }
        pattern += c;
    }
    return pattern;
}

void check(const std::vector<uint8_t> &image, const calibration_record &rec)
{
    fuzz::check_logged_values({image.data(), static_cast<int32_t>(image.size())}, rec);
}

TEST(FuzzLogCheck, RunCheckedAgainstItsOwnImagePasses)
{
    const loaded_library lib;
    for (const eeprom_image &img : {eeprom_image::valid(), eeprom_image::erased()}) {
        const std::vector<uint8_t> image = img.bytes();
        const std::unique_ptr<calibration_record> rec = run_as_the_fuzzer(lib, image);
        check(image, *rec);
    }
}

TEST(FuzzLogCheck, LineThatDiffersTraps)
{
    struct differ_case {
        const char *name;
        void (*change)(eeprom_image &img); // the image the reference is told of
        const char *message;
    };
    const differ_case cases[] = {
        // Module id 1 and lens id 2 swapped.
        {"Ids",
         [](eeprom_image &img) {
             img.set(MODULE_ID_OFFSET, 2);
             img.set(LENS_ID_OFFSET, 1);
         },
         "value line 1 of the log is \"Module ID : 0x1. Lens ID: 0x2. VCM ID: 0x3. OIS Verdor "
         "ID: 0x4\", the reference says \"Module ID : 0x2. Lens ID: 0x1. VCM ID: 0x3. OIS Verdor "
         "ID: 0x4\""},
        // Month 5 and day 31 swapped.
        {"Date",
         [](eeprom_image &img) {
             img.set(MONTH_OFFSET, 31);
             img.set(DAY_OFFSET, 5);
         },
         "value line 2 of the log is \"Y/M/D : 2018/5/31\", the reference says \"Y/M/D : "
         "2018/31/5\""},
        // 1000 (03 E8) as 1255 (04 E7), the golden B/Gr's 1010 as the library would read
        // two bytes off.
        {"GoldenRGr", [](eeprom_image &img) { img.set_be16(WB_GOLDEN_R_GR_OFFSET, 0x04E7); },
         "value line 4 of the log is \"AWB : golden r/gr = 0.977517\", the reference says \"AWB "
         ": golden r/gr = 1.226784\""},
        // 1020 (03 FC) as 1275 (04 FB).
        {"GoldenGbGr", [](eeprom_image &img) { img.set_be16(WB_GOLDEN_GB_GR_OFFSET, 0x04FB); },
         "value line 6 of the log is \"AWB : golden gb/gr = 0.997067\", the reference says \"AWB "
         ": golden gb/gr = 1.246334\""},
        // A byte of the lens-shading block one more: its sum and verdict differ.
        {"Checksum", [](eeprom_image &img) { img.bump(LSC_R_OFFSET + 1); },
         "value line 7 of the log is \"s5k3l8_Checksum, 0x28~0x70f sum:114240, pos:1808, "
         "buf: 64\", the reference says \"s5k3l8_Checksum, 0x28~0x70f sum:114241, pos:1808, buf: "
         "64\""},
        // An image without blocks: no value line at all.
        {"Added", [](eeprom_image &img) { img = eeprom_image::erased(); },
         "value line 0 of the log is \"s5k3l8_Checksum, 0x1~0x7 sum:64, pos:8, buf: 64\", the "
         "reference says \"(none)\""},
    };
    const loaded_library lib;
    const std::vector<uint8_t> ran = eeprom_image::valid().bytes();
    for (const differ_case &c : cases) {
        SCOPED_TRACE(c.name);
        eeprom_image told = eeprom_image::valid();
        c.change(told);
        const std::vector<uint8_t> image = told.bytes();
        EXPECT_DEATH(check(image, *run_as_the_fuzzer(lib, ran)),
                     "fuzz: " + literal_pattern(c.message) +
                         "\nfuzz: the library's log differs from the reference: a value line");
    }
}

// A log that holds fewer value lines than the run logs: the first missing one is named.
TEST(FuzzLogCheck, MissingLineTraps)
{
    const loaded_library lib;
    const std::vector<uint8_t> image = eeprom_image::valid().bytes();
    EXPECT_DEATH(
        {
            const std::unique_ptr<calibration_record> rec = run_as_the_fuzzer(lib, image);
            log_stub_clear();
            check(image, *rec);
        },
        literal_pattern("fuzz: value line 0 of the log is \"(none)\", the reference says "
                        "\"s5k3l8_Checksum, 0x1~0x7 sum:64, pos:8, buf: 64\"\nfuzz: the "
                        "library's log differs from the reference: a value line missing"));
}

} // namespace
