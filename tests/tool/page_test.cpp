// The pages in headless chromium: a single dump's heatmaps with their ticks and the two
// page options, and a lot's page with its distributions and failing modules.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using namespace tool_runner;

const std::string LOT = SAMPLES + "/lot";
const std::string LIMITS = std::string(ZORBEL_SAMPLE_SOURCE_DIR) + "/limits.json";

class Page : public tool_folder_test {
  protected:
    void SetUp() override
    {
        tool_folder_test::SetUp();
        if (!on_path("chromium")) {
            GTEST_SKIP() << "chromium is not installed (Debian package chromium): the page was "
                            "not rendered";
        }
    }

    std::string dom(const std::string &page, const std::string &fragment = "")
    {
        const tool_run browser = browser_dom(dir_, dir_ / page, fragment);
        EXPECT_EQ(browser.status, 0) << browser.err;
        return browser.out;
    }
};

// The legend's two ends as the browser shows them.
std::string legend_of(const std::string &figure)
{
    const size_t at = figure.find("class=\"legend\"");
    if (at == std::string::npos) {
        return "";
    }
    const size_t a = figure.find("<span>", at) + 6;
    const size_t b = figure.find("</span>", a);
    const size_t c = figure.find("<span>", figure.find("class=\"bar\"", at)) + 6;
    const size_t d = figure.find("</span>", c);
    return figure.substr(a, b - a) + ".." + figure.substr(c, d - c);
}

struct view_case {
    const char *name;
    const char *fragment;
    std::string r_legend;
    std::string gr_legend;
    std::string corner_title; // of R's cell row 0, column 0
};

TEST_F(Page, HeatmapTicksSharedScaleAndCentreView)
{
    ASSERT_EQ(tool({"inspect", "--html", "page.html", sample("valid")}).status, 0);
    // R is radial from 1024 to 3400, Gr from 1024 to 2600: 3400 / 1024 = 3.3203.
    const std::vector<view_case> cases = {
        {"Default", "", "1024..3400", "1024..2600", "row 0, column 0: 3400\""},
        {"SharedScale", "#shared-scale", "1024..3400", "1024..3400", "row 0, column 0: 3400\""},
        {"CentreView", "#centre", "1.0000..3.3203", "1.0000..2.5391",
         "row 0, column 0: 3400, 3.3203 of the centre\""},
        {"Both", "#centre,shared-scale", "1.0000..3.3203", "1.0000..3.3203",
         "row 0, column 0: 3400, 3.3203 of the centre\""},
    };
    for (const view_case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string d = dom("page.html", c.fragment);
        const std::string r = figure_of(d, "lens_shading-r-0");
        EXPECT_EQ(occurrences(r, "class=\"cell\""), 221);
        // A tick per column and per row, and the empty corner.
        EXPECT_EQ(occurrences(r, "class=\"tick\""), 17 + 13 + 1);
        EXPECT_NE(r.find("<div class=\"tick\">16</div>"), std::string::npos);
        EXPECT_NE(r.find("<div class=\"tick\">12</div>"), std::string::npos);
        EXPECT_EQ(legend_of(r), c.r_legend);
        EXPECT_EQ(legend_of(figure_of(d, "lens_shading-gr-0")), c.gr_legend);
        EXPECT_NE(r.find("title=\"" + c.corner_title), std::string::npos);
        // The PDAF maps keep their own scale whatever the options.
        EXPECT_EQ(legend_of(figure_of(d, "pdaf-left-0")),
                  std::string(c.fragment).find("centre") != std::string::npos ? "0.7273..1.2727"
                                                                              : "400..700");
    }
}

// Each chart of a lot page: its points or bars, its limit lines, the modules outside its
// axes; empty where nothing lies outside.
struct chart_case {
    const char *id;
    int points;  // circles inside the axes, and diamonds at their edge
    int marks;   // of those, the diamonds (a histogram: one at each end it leaves)
    int outside; // modules outside the axes
    int limits;
};

void expect_charts(const std::string &dom, const std::vector<chart_case> &charts)
{
    for (const chart_case &c : charts) {
        SCOPED_TRACE(c.id);
        const std::string f = figure_of(dom, c.id);
        ASSERT_FALSE(f.empty());
        EXPECT_EQ(occurrences(f, "class=\"point\"") + occurrences(f, "class=\"outside\""),
                  c.points);
        EXPECT_EQ(occurrences(f, "class=\"outside\""), c.marks);
        EXPECT_EQ(occurrences(f, "class=\"limit\""), c.limits);
        EXPECT_EQ(
            occurrences(f, "class=\"outliers\" data-count=\"" + std::to_string(c.outside) + "\""),
            c.outside > 0 ? 1 : 0);
        // A limit line is in the legend when there is one.
        EXPECT_EQ(occurrences(f, "class=\"limit-swatch\""), c.limits > 0 ? 1 : 0);
    }
}

TEST_F(Page, LotChartsLimitsAndFailingTable)
{
    const tool_run r = tool({"check", "--limits", LIMITS, "--html", "lot.html", LOT});
    ASSERT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("\nHTML page: lot.html\n"), std::string::npos);
    const std::string page = slurp(dir_ / "lot.html");
    EXPECT_EQ(page.find("http:"), std::string::npos);
    EXPECT_EQ(page.find("https:"), std::string::npos);

    const std::string d = dom("lot.html");
    // Every module's white balance, the strokes of all but the corrupt AF block, the
    // corner to centre of each channel; the limits of samples/limits.json on each.
    expect_charts(d, {{"wb-golden", 12, 0, 0, 4},
                      {"wb-ratios", 12, 0, 0, 4},
                      {"af-stroke", 0, 0, 0, 2},
                      {"lsc-corner", 48, 0, 0, 8},
                      {"lsc-falloff", 0, 0, 0, 8},
                      {"pdaf-gain", 12, 0, 0, 2}});
    // Strokes: 440 for nine modules (eight of lens 0x22, one of 0x23), 260 and -100.
    const std::string stroke = figure_of(d, "af-stroke");
    EXPECT_EQ(occurrences(stroke, "class=\"bar\""), 4);
    for (const char *bar : {"<title>440..449: 8</title>", "<title>440..449: 1</title>",
                            "<title>260..269: 1</title>", "<title>-100..-91: 1</title>"}) {
        EXPECT_NE(stroke.find(bar), std::string::npos) << bar;
    }
    EXPECT_NE(stroke.find("<title>auto_focus.stroke min 300</title>"), std::string::npos);
    // Ticks at round values, a legend of the groups, the falloff's channels.
    EXPECT_NE(stroke.find(">200</text>"), std::string::npos);
    EXPECT_NE(stroke.find(">400</text>"), std::string::npos);
    EXPECT_NE(figure_of(d, "wb-golden").find(">1.00</text>"), std::string::npos);
    EXPECT_NE(figure_of(d, "wb-golden").find("0x22 (11)</span>"), std::string::npos);
    EXPECT_NE(figure_of(d, "wb-golden").find("0x23 (1)</span>"), std::string::npos);
    EXPECT_EQ(occurrences(figure_of(d, "lsc-falloff"), "class=\"series\""), 4);
    EXPECT_NE(figure_of(d, "lsc-falloff").find("Gb mean, min..max</span>"), std::string::npos);

    // Ppk beside each chart with limits, over every module: the strokes 440 (nine), 260
    // and -100 have mean 4120 / 11 = 374.545 and sample deviation 166.395, so
    // (374.545 - 300) / (3 x 166.395) = 0.149.
    EXPECT_NE(figure_of(d, "af-stroke").find("<p class=\"note\">Ppk: stroke 0.149</p>"),
              std::string::npos);
    // Of the channels only R varies: the others' sigma is 0, so no index.
    EXPECT_NE(figure_of(d, "lsc-falloff").find("<p class=\"note\">Ppk: R 0.158, Gr -, Gb -, B -"),
              std::string::npos);
    EXPECT_EQ(occurrences(d, "<p class=\"note\">Ppk: "), 6);

    // Each group's yield; the rules broken, the most broken first, each with its worst
    // value: the furthest beyond its range, or the one most modules had.
    const size_t yield = d.find("id=\"yield\"");
    ASSERT_NE(yield, std::string::npos);
    EXPECT_NE(d.find("<tr><td>0x22</td><td>11</td><td>3</td><td>27.27%</td></tr>", yield),
              std::string::npos);
    EXPECT_NE(d.find("<tr><td>0x23</td><td>1</td><td>0</td><td>0.00%</td></tr>", yield),
              std::string::npos);
    const size_t rules = d.find("<h2>Broken rules: 10</h2>");
    ASSERT_NE(rules, std::string::npos);
    EXPECT_EQ(d.find("<tr><td><b>", rules),
              d.find("<tr><td><b>auto_focus.stroke</b></td><td>3</td><td>-100 (" + LOT +
                         "/m06_af_reversed.bin)</td><td>300..600</td></tr>",
                     rules));
    EXPECT_NE(d.find("<tr><td><b>published fail</b></td><td>2</td><td>fail (2 modules)</td>"
                     "<td>ok</td></tr>",
                     rules),
              std::string::npos);
    EXPECT_NE(d.find("<tr><td><b>module_info.lens_id</b></td><td>1</td><td>0x23 (1 module)</td>"
                     "<td>one of 0x22</td></tr>",
                     rules),
              std::string::npos);

    const size_t table = d.find("id=\"failing\"");
    ASSERT_NE(table, std::string::npos);
    EXPECT_NE(d.find("<h2>Failing modules: 9</h2>"), std::string::npos);
    EXPECT_EQ(occurrences(d, "<tr><td>", table), 9);
    EXPECT_NE(d.find("<tr><td><a href=\"#module-3\">" + LOT +
                     "/m07_lsc_tilted.bin</a></td><td>ok</td><td></td><td><b>lens_shading.r."
                     "corner_to_centre</b> 1.000000 (2.8..3.8)<br><b>lens_shading.r.left_right</b> "
                     "12.500000% (at most 5%)</td></tr>"),
              std::string::npos);
    EXPECT_NE(d.find("<tr><td><a href=\"#module-8\">" + LOT +
                     "/m12_no_dual_camera.bin</a></td><td>fail</td><td>dual camera</td><td><b>"
                     "dual_camera.required</b> empty (valid)</td></tr>"),
              std::string::npos);
    // Each link leads to that module's own maps.
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(occurrences(d, "href=\"#module-" + std::to_string(i) + "\""), 1);
        const size_t section = d.find("id=\"module-" + std::to_string(i) + "\"");
        ASSERT_NE(section, std::string::npos);
        EXPECT_LT(section, d.find("id=\"lens_shading-r-" + std::to_string(i) + "\""));
        EXPECT_EQ(
            occurrences(figure_of(d, "lens_shading-r-" + std::to_string(i)), "class=\"cell\""),
            221);
    }
    // The tilted red channel: a gradient from 3000 to 3400 across the columns.
    EXPECT_NE(figure_of(d, "lens_shading-r-3").find("title=\"row 0, column 16: 3400\""),
              std::string::npos);

    // Sorted by what was published: the two that published fail come first.
    const std::string sorted = dom("lot.html", "#sort=published");
    const size_t first_row = sorted.find("<tr><td>", sorted.find("id=\"failing\""));
    EXPECT_NE(sorted.find("<th data-order=\"up\">published</th>"), std::string::npos);
    EXPECT_EQ(sorted.find("</td><td>fail</td>", first_row), sorted.find("</td><td>", first_row));
    EXPECT_LT(sorted.find("m12_no_dual_camera.bin", first_row),
              sorted.find("m04_wb_drift.bin", first_row));
    EXPECT_LT(sorted.find("m11_af_corrupt.bin", first_row),
              sorted.find("m04_wb_drift.bin", first_row));

    const fs::path png = test_output_folder() / "sample-lot.png";
    fs::remove(png);
    EXPECT_EQ(browser_screenshot(dir_, dir_ / "lot.html", png, 1400, 2000).status, 0);
    EXPECT_EQ(slurp(png).substr(0, 8), "\x89PNG\r\n\x1a\n");
}

// A lot of 240 ordinary modules and two far from them: the axes stay on the 240, the two
// are drawn at the edge and counted on each chart they leave, and the limits stay drawn.
TEST_F(Page, LotWithOutliers)
{
    const std::string valid = std::string(ZORBEL_SAMPLE_SOURCE_DIR) + "/valid.json";
    std::ofstream(dir_ / "high.json")
        << R"({"base": ")" << valid << R"(", "white_balance": {"r_gr": 3.0, "b_gb": 2.0},
             "auto_focus": {"infinity": 100, "macro": 30000},
             "lens_shading": {"r": {"radial": [1024, 9000]}},
             "pdaf": {"left": {"gradient": [400, 3000]}}})";
    std::ofstream(dir_ / "low.json")
        << R"({"base": ")" << valid << R"(", "white_balance": {"r_gr": 0.05, "b_gb": 0.05},
             "auto_focus": {"infinity": 20000, "macro": 100},
             "pdaf": {"right": {"constant": 10}}})";
    for (int batch = 1; batch <= 20; ++batch) {
        const fs::path folder = dir_ / "lot" / ("batch" + std::to_string(100 + batch).substr(1));
        fs::create_directories(folder);
        for (const fs::directory_entry &e : fs::directory_iterator(LOT)) {
            fs::copy_file(e.path(), folder / e.path().filename());
        }
    }
    fs::create_directories(dir_ / "lot" / "far");
    ASSERT_EQ(tool({"build", "high.json", "-o", "lot/far/high.bin"}).status, 0);
    ASSERT_EQ(tool({"build", "low.json", "-o", "lot/batch07/low.bin"}).status, 0);

    const tool_run r = tool({"check", "--quiet", "--limits", LIMITS, "--csv", "lot.csv", "--html",
                             "lot.html", "--group-by", "folder", "lot"});
    ASSERT_EQ(r.status, 1) << r.err;
    const std::string d = dom("lot.html");
    // The high module's red corner to centre leaves that chart; the low one's channels
    // stay within the red channel's tilted modules.
    expect_charts(d, {{"wb-golden", 242, 2, 2, 4},
                      {"wb-ratios", 242, 2, 2, 4},
                      {"af-stroke", 2, 2, 2, 2},
                      {"lsc-corner", 968, 1, 1, 8},
                      {"pdaf-gain", 242, 2, 2, 2}});
    // The axes of the strokes: the lot's own, from -100 to 440, not the two far codes.
    const std::string stroke = figure_of(d, "af-stroke");
    EXPECT_EQ(stroke.find(">29900"), std::string::npos);
    EXPECT_NE(stroke.find(">400</text>"), std::string::npos);
    // Twenty-one folders: ten with a colour of their own, the rest in one.
    const std::string legend = figure_of(d, "wb-golden");
    EXPECT_NE(legend.find("lot/batch01 (12)</span>"), std::string::npos);
    EXPECT_NE(legend.find("lot/batch07 (13)</span>"), std::string::npos);
    EXPECT_NE(legend.find("11 more groups (121)</span>"), std::string::npos);

    const fs::path png = test_output_folder() / "outlier-lot.png";
    fs::remove(png);
    EXPECT_EQ(browser_screenshot(dir_, dir_ / "lot.html", png, 1400, 2000).status, 0);
    EXPECT_EQ(slurp(png).substr(0, 8), "\x89PNG\r\n\x1a\n");
}

// 150 modules of another lens come first in path order, then 10 with a short AF stroke:
// the page's 100 maps are taken from both rules in turn, not the first 100 in path
// order, and the same with the lot spread over workers.
TEST_F(Page, MapsChosenAcrossTheRulesBroken)
{
    for (int i = 0; i < 160; ++i) {
        const fs::path folder = dir_ / "lot" / (i < 150 ? "a" : "b");
        fs::create_directories(folder);
        char name[16];
        std::snprintf(name, sizeof name, "m%03d.bin", i);
        fs::copy_file(LOT + (i < 150 ? "/m08_other_lens.bin" : "/m05_af_short.bin"), folder / name);
    }
    for (const char *jobs : {"1", "4"}) {
        const tool_run r = tool({"check", "--quiet", "--jobs", jobs, "--limits", LIMITS, "--csv",
                                 "lot.csv", "--html", std::string("lot-") + jobs + ".html", "lot"});
        ASSERT_EQ(r.status, 1) << r.err;
    }
    const std::string page = slurp(dir_ / "lot-1.html");
    EXPECT_EQ(page, slurp(dir_ / "lot-4.html"));
    EXPECT_EQ(occurrences(page, "<section class=\"module\""), 100);
    EXPECT_EQ(occurrences(page, "<section class=\"module\" id=\"module-"), 100);
    // All ten of the short strokes, and 90 of the other lens.
    int short_strokes = 0;
    for (size_t at = page.find("<section class=\"module\""); at != std::string::npos;
         at = page.find("<section class=\"module\"", at + 1)) {
        short_strokes += page.compare(page.find("<h2>", at) + 4, 6, "lot/b/") == 0 ? 1 : 0;
    }
    EXPECT_EQ(short_strokes, 10);
    EXPECT_EQ(occurrences(page, "<a href=\"#module-"), 100);
    EXPECT_NE(page.find("<h2>Failing modules: 160</h2>"), std::string::npos);
}

// More than 20 dumps: inspect's page is the lot page too, without limits.
TEST_F(Page, InspectOfALargeLotGetsTheLotPage)
{
    const tool_run r = tool({"inspect", "--csv", "lot.csv", "--html", "lot.html", LOT, LOT});
    ASSERT_EQ(r.status, 1) << r.err;
    const std::string d = dom("lot.html");
    EXPECT_NE(d.find("<h1>EEPROM lot inspection</h1>"), std::string::npos);
    expect_charts(d, {{"wb-golden", 24, 0, 0, 0}, {"af-stroke", 0, 0, 0, 0}});
    // Without limits only the two modules that published "fail", twice each.
    EXPECT_NE(d.find("<h2>Failing modules: 4</h2>"), std::string::npos);
}

TEST_F(Page, GroupByNamesAFieldTheSummaryCounts)
{
    const tool_run r =
        tool({"check", "--limits", LIMITS, "--html", "lot.html", "--group-by", "vcm_id", LOT});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zorbel-otp: --group-by vcm_id: not one of folder, module_id, lens_id\n");
}

} // namespace
