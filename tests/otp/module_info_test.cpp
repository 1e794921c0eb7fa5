// The module-info step: identity and date logged, the block's flag and checksum.
#include <gtest/gtest.h>

#include "run_helpers.h"

using namespace fixture;

namespace {

// Runs one image on a newly loaded library and returns this step's lines. What the checksum
// routine logs during the step is among them, so expected lists splice in checksum_lines.
std::vector<std::string> module_info_texts(const eeprom_image &img)
{
    loaded_library lib;
    auto rec = sentinel_record();
    const std::vector<uint8_t> image = img.bytes();
    format_run(lib, *rec, image);
    return step_texts(MODULE_INFO_NAME);
}

// Taking a by value leaves the caller's list alone and lets calls nest to join parts in log order.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(ModuleInfo, ValidBlockLogsIdentityAndDate)
{
    // The sum 64 is 1+2+3+4 for the ids plus 18+5+31 for the date, bytes 1 to 7. The flag byte in
    // front is not summed.
    EXPECT_EQ(
        module_info_texts(eeprom_image::valid()),
        concat(concat({sensor_line(MODULE_INFO_NAME, "Enter\n")},
                      checksum_lines("0x1~0x7 sum:64, pos:8, buf: 64", true)),
               {
                   sensor_line(MODULE_INFO_NAME, "Module ID : 0x1. Lens ID: 0x2. VCM ID: 0x3. OIS "
                                                 "Verdor ID: 0x4\n"),
                   sensor_line(MODULE_INFO_NAME, "Y/M/D : 2018/5/31\n"),
                   sensor_line(MODULE_INFO_NAME, "Exit\n"),
               }));
}

TEST(ModuleInfo, IdsInHexAndYearWithoutZeroFill)
{
    eeprom_image img = eeprom_image::valid();
    img.set(MODULE_ID_OFFSET, 0xAB);
    img.set(MODULE_ID_OFFSET + 1, 0xFF);
    img.set(MODULE_ID_OFFSET + 2, 0x00);
    img.set(MODULE_ID_OFFSET + 3, 0x10);
    img.set(YEAR_OFFSET, 5);
    img.set(YEAR_OFFSET + 1, 12);
    img.set(YEAR_OFFSET + 2, 1);
    // All seven summed bytes changed, so without new sums the step would stop at the checksum and
    // log neither line.
    img.fix_sums();
    const std::vector<std::string> lines = module_info_texts(img);
    // Enter, four checksum lines, ids, date, Exit: this puts the ids at index 5 and the date at 6.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[5],
              sensor_line(MODULE_INFO_NAME, "Module ID : 0xab. Lens ID: 0xff. VCM ID: 0x0. "
                                            "OIS Verdor ID: 0x10\n"));
    // The "20" is fixed text and the year byte follows unpadded: 5 gives 205, as 18 gives 2018.
    EXPECT_EQ(lines[6], sensor_line(MODULE_INFO_NAME, "Y/M/D : 205/12/1\n"));
}

TEST(ModuleInfo, FlagOtherThanOneIsEmpty)
{
    for (const uint8_t flag : {0x00, 0x02, 0xFF}) {
        SCOPED_TRACE(static_cast<int>(flag));
        eeprom_image img = eeprom_image::valid();
        // The flag is tested before the checksum, so a rejected block logs no checksum lines.
        img.set(MODULE_FLAG_OFFSET, flag);
        EXPECT_EQ(module_info_texts(img), (std::vector<std::string>{
                                              sensor_line(MODULE_INFO_NAME, "Enter\n"),
                                              sensor_line(MODULE_INFO_NAME, "empty module info!\n"),
                                          }));
    }
}

TEST(ModuleInfo, ChecksumMismatchIsInvalid)
{
    eeprom_image img = eeprom_image::valid();
    // The stored 64 becomes 65 while the data still sums to 64. The step ends there, without ids,
    // date or Exit.
    img.bump(MODULE_SUM_OFFSET);
    EXPECT_EQ(module_info_texts(img),
              concat(concat({sensor_line(MODULE_INFO_NAME, "Enter\n")},
                            checksum_lines("0x1~0x7 sum:64, pos:8, buf: 65", false)),
                     {sensor_line(MODULE_INFO_NAME, "MODULE_INFO data invalid data\n")}));
}
