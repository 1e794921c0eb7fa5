// The module-info step: identity and date logged, the block's flag and checksum.
#include <gtest/gtest.h>

#include "run_helpers.h"

using namespace fixture;

namespace {

std::vector<std::string> module_info_texts(const test_image &img)
{
    loaded_library lib;
    auto rec = sentinel_record();
    const std::vector<uint8_t> image = img.bytes();
    format_run(lib, *rec, image);
    return step_texts(MODULE_INFO);
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(ModuleInfo, ValidBlockLogsIdentityAndDate)
{
    EXPECT_EQ(module_info_texts(test_image::valid()),
              concat(concat({sensor_line(MODULE_INFO, "Enter\n")},
                            checksum_lines("0x1~0x7 sum:64, pos:8, buf: 64", true)),
                     {
                         sensor_line(MODULE_INFO, "Module ID : 0x1. Lens ID: 0x2. VCM ID: 0x3. OIS "
                                                  "Verdor ID: 0x4\n"),
                         sensor_line(MODULE_INFO, "Y/M/D : 2018/5/31\n"),
                         sensor_line(MODULE_INFO, "Exit\n"),
                     }));
}

TEST(ModuleInfo, IdsInHexAndYearWithoutZeroFill)
{
    test_image img = test_image::valid();
    img.set(MI_ID, 0xAB);
    img.set(MI_ID + 1, 0xFF);
    img.set(MI_ID + 2, 0x00);
    img.set(MI_ID + 3, 0x10);
    img.set(MI_YEAR, 5);
    img.set(MI_YEAR + 1, 12);
    img.set(MI_YEAR + 2, 1);
    img.fix_sums();
    const std::vector<std::string> lines = module_info_texts(img);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[5], sensor_line(MODULE_INFO, "Module ID : 0xab. Lens ID: 0xff. VCM ID: 0x0. "
                                                 "OIS Verdor ID: 0x10\n"));
    EXPECT_EQ(lines[6], sensor_line(MODULE_INFO, "Y/M/D : 205/12/1\n"));
}

TEST(ModuleInfo, FlagOtherThanOneIsEmpty)
{
    for (const uint8_t flag : {0x00, 0x02, 0xFF}) {
        SCOPED_TRACE(static_cast<int>(flag));
        test_image img = test_image::valid();
        img.set(MI_FLAG, flag);
        EXPECT_EQ(module_info_texts(img), (std::vector<std::string>{
                                              sensor_line(MODULE_INFO, "Enter\n"),
                                              sensor_line(MODULE_INFO, "empty module info!\n"),
                                          }));
    }
}

TEST(ModuleInfo, ChecksumMismatchIsInvalid)
{
    test_image img = test_image::valid();
    img.bump(MI_SUM);
    EXPECT_EQ(module_info_texts(img),
              concat(concat({sensor_line(MODULE_INFO, "Enter\n")},
                            checksum_lines("0x1~0x7 sum:64, pos:8, buf: 65", false)),
                     {sensor_line(MODULE_INFO, "MODULE_INFO data invalid data\n")}));
}
