// The inspect report's lines for people: item words by name, the golden ratios, the
// date both as the library logs it and as people read it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tool_runner.h"

namespace {

using namespace tool_runner;

using Report = tool_folder_test;

bool has_line(const std::string &text, const std::string &line)
{
    return text.find("\n" + line + "\n") != std::string::npos;
}

TEST_F(Report, ItemWordsGoldenRatiosAndDate)
{
    // Year 5 is logged without zero fill after "20": 205; golden words 1023, 512 and 0.
    std::ofstream(dir_ / "early.json")
        << R"({"base": ")" << ZORBEL_SAMPLE_SOURCE_DIR << R"(/valid.json",
        "module_info": {"year": 5, "month": 5, "day": 7},
        "white_balance": {"golden_r_gr": {"raw": 1023}, "golden_b_gr": {"raw": 512},
                          "golden_gb_gr": {"raw": 0}}})";
    ASSERT_EQ(tool({"build", "early.json", "-o", "early.bin"}).status, 0);
    const tool_run r = tool({"inspect", "early.bin", sample("corrupt_wb")});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(has_line(r.out, "Module info: module id 0x11, lens id 0x22, VCM id 0x33, OIS "
                                "vendor id 0x44, made 2005-05-07, logged as 205/5/7"))
        << r.out;
    EXPECT_TRUE(has_line(r.out, "White balance: R/Gr 0.550342, B/Gb 0.619746, Gb/Gr 1.000000, "
                                "golden R/Gr 1.000000, golden B/Gr 0.500489, golden Gb/Gr "
                                "0.000000, Gr/Gb 1.000000"))
        << r.out;
    EXPECT_TRUE(has_line(r.out, "Items: dpc 0, afc 1, wbc 1, lsc 1, insensor 0, ois 0"));
    // The corrupt white-balance block of the second dump: wbc 0, nothing decoded.
    EXPECT_TRUE(has_line(r.out, "Items: dpc 0, afc 1, wbc 0, lsc 1, insensor 0, ois 0"));
    EXPECT_TRUE(has_line(r.out, "White balance: not decoded"));
}

} // namespace
