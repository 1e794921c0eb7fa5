// A block that fails its checksum: the library's verdict and record stay as they are,
// and the report adds the values the dump stores there, read by the tool, unverified.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tool_runner.h"

namespace {

using namespace tool_runner;

struct unverified_case {
    const char *name;
    const char *change;   // members added to the valid sample's description
    size_t block;         // in the report's order
    const char *section;  // the record's section, left undecoded
    const char *expected; // members of "unverified", each compared whole
};

// The valid sample: module 17/34/51/68 made 2024-05-17; AF infinity 180, macro 620;
// LSC radial meshes; PDAF version 1, 17 x 13, gradients 400..700 and 700..400, PDCCC Q 10,
// 8 x 6; blob filled with 0x5a.
const unverified_case CASES[] = {
    {"ModuleInfo", R"("module_info": {"module_id": 17, "lens_id": 34, "vcm_id": 51,
        "ois_vendor_id": 68, "year": 24, "month": 5, "day": 17, "checksum": "wrong"})",
     0, "module_info",
     R"({"module_id": 17, "lens_id": 34, "vcm_id": 51, "ois_vendor_id": 68, "year": 2024,
         "month": 5, "day": 17})"},
    {"AutoFocusNegativeCode",
     R"("auto_focus": {"infinity": -5, "macro": 620, "checksum": "wrong"})", 3, "auto_focus",
     R"({"infinity": -5, "macro": 620})"},
    {"LensShading", R"("lens_shading": {"checksum": "wrong"})", 2, "lens_shading", R"({})"},
    {"PdafGainSum", R"("pdaf": {"gain_checksum": "wrong"})", 4, "pdaf",
     R"({"version": 1, "map_width": 17, "map_height": 13})"},
};

class Unverified : public Tool {
  protected:
    json inspect_changed(const std::string &change)
    {
        std::ofstream(dir_ / "d.json")
            << "{\"base\": \"" << ZORBEL_SAMPLE_SOURCE_DIR << "/valid.json\", " << change << "}";
        const tool_run b = tool({"build", "d.json", "-o", "d.bin"});
        EXPECT_EQ(b.status, 0) << b.err;
        return inspect_json({"d.bin"}, 1)["dumps"][0];
    }
};

TEST_F(Unverified, CorruptBlocksShowTheirStoredValues)
{
    for (const unverified_case &c : CASES) {
        SCOPED_TRACE(c.name);
        const json run = inspect_changed(c.change);
        const json &block = run["blocks"][c.block];
        EXPECT_EQ(block["verdict"], "corrupt");
        EXPECT_EQ(block["error_bit_set"], true);
        EXPECT_EQ(run[c.section], nullptr);
        const json expected = json::parse(c.expected);
        for (const auto &[key, value] : expected.items()) {
            EXPECT_EQ(block["unverified"][key], value) << key;
        }
        // Only the corrupt block carries them.
        for (const json &b : run["blocks"]) {
            EXPECT_EQ(b.contains("unverified"), b["verdict"] == "corrupt") << b["block"];
        }
    }
}

TEST_F(Unverified, MeshesPdcccAndBlob)
{
    const json lsc = inspect_changed(R"("lens_shading": {"checksum": "wrong"})")["blocks"][2];
    const json &r = lsc["unverified"]["r"];
    EXPECT_EQ(r["min"], 1024);
    EXPECT_EQ(r["max"], 3400);
    EXPECT_EQ(r["centre"], 1024);
    ASSERT_EQ(r["cells"].size(), 221u);
    EXPECT_EQ(r["cells"][8], 1879);

    const json pdaf = inspect_changed(R"("pdaf": {"pdccc_checksum": 0})")["blocks"][4];
    const json &u = pdaf["unverified"];
    EXPECT_EQ(u["left"]["cells"][16], 700);
    EXPECT_EQ(u["right"]["cells"][0], 700);
    EXPECT_EQ(u["pdccc"]["q_format"], 10);
    EXPECT_EQ(u["pdccc"]["width"], 8);
    EXPECT_EQ(u["pdccc"]["height"], 6);
    EXPECT_EQ(u["pdccc"]["coefficients"][0], -20);

    const json dualcam = inspect_changed(R"("dual_camera": {"fill": 90, "checksum": 0})");
    std::string blob;
    for (int i = 0; i < 2048; ++i) {
        blob += "5a";
    }
    EXPECT_EQ(dualcam["blocks"][5]["unverified"]["blob"], blob);
    EXPECT_EQ(dualcam["export"]["written_by_this_run"], false);
}

// The words as stored, each with its ratio over 1023 in single precision.
TEST_F(Unverified, WhiteBalanceInTheReport)
{
    const json run = inspect_json({sample("corrupt_wb")}, 1)["dumps"][0];
    EXPECT_EQ(run["blocks"][1]["unverified"]["r_gr"],
              json::parse(R"({"word": 563, "ratio": {"value": 0.5503421425819397,
                                                     "bits": "0x3f0ce339"}})"));
    EXPECT_EQ(run["blocks"][1]["unverified"]["gb_gr"]["ratio"]["bits"], "0x3f800000");
    EXPECT_EQ(run["white_balance"], nullptr);

    const tool_run r = tool({"inspect", sample("corrupt_wb")});
    EXPECT_NE(r.out.find("  dual camera    0x01  0x01/0x01                            valid"
                         "            0x20 clear\n"
                         "Stored in blocks that failed their checksum (read by the tool, "
                         "unverified):\n"
                         "  white balance: R/Gr 563 (0.550342), B/Gb 634 (0.619746), Gb/Gr "
                         "1023 (1.000000), golden R/Gr 573 (0.560117), golden B/Gr 614 "
                         "(0.600196), golden Gb/Gr 1020 (0.997067)\n"
                         "Module info: module id 0x11"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\nWhite balance: not decoded\n"), std::string::npos);
    EXPECT_EQ(tool({"inspect", sample("valid")}).out.find("unverified"), std::string::npos);
}

// The page draws a corrupt block's maps from the stored values, marked as such.
TEST_F(Unverified, PageDrawsTheStoredMapsMarked)
{
    if (!on_path("chromium")) {
        GTEST_SKIP() << "chromium is not installed (Debian package chromium): the page was "
                        "not rendered";
    }
    (void)inspect_changed(R"("lens_shading": {"checksum": "wrong"})");
    ASSERT_EQ(tool({"inspect", "--html", "page.html", "d.bin"}).status, 1);
    const tool_run browser = render_page(dir_, dir_ / "page.html");
    ASSERT_EQ(browser.status, 0) << browser.err;
    const std::string &dom = browser.out;
    for (const char *map :
         {"lens_shading-r", "lens_shading-gr", "lens_shading-gb", "lens_shading-b"}) {
        SCOPED_TRACE(map);
        EXPECT_EQ(cells_in(dom, std::string(map) + "-0"), 221);
    }
    EXPECT_NE(dom.find("Lens shading R (checksum failed: stored, unverified)</figcaption>"),
              std::string::npos);
    EXPECT_NE(dom.find("class=\"heatmap unverified\""), std::string::npos);
    EXPECT_NE(dom.find("title=\"row 0, column 0: 3400\""), std::string::npos);
    // The PDAF block is valid: its maps are the record's, unmarked.
    EXPECT_EQ(cells_in(dom, "pdaf-left-0"), 221);
    EXPECT_NE(dom.find("PDAF left gain</figcaption>"), std::string::npos);
}

} // namespace
