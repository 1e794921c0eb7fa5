// The pages in headless chromium: a single dump's heatmaps with their ticks and the two
// page options, and a lot's page with its distributions and failing modules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool_runner.h"

namespace {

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

TEST_F(Page, LotDistributionsAndFailingModules)
{
    const tool_run r = tool({"check", "--limits", LIMITS, "--html", "lot.html", LOT});
    ASSERT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("\nHTML page: lot.html\n"), std::string::npos);
    const std::string page = slurp(dir_ / "lot.html");
    EXPECT_EQ(page.find("http:"), std::string::npos);
    EXPECT_EQ(page.find("https:"), std::string::npos);

    const std::string d = dom("lot.html");
    // Every module's white balance decoded: twelve points.
    EXPECT_EQ(occurrences(d, "class=\"wb-point\""), 12);
    // Strokes: 440 for nine modules, 260 and -100 once each, one not decoded.
    EXPECT_EQ(occurrences(d, "class=\"af-bar\""), 3);
    EXPECT_NE(d.find("<title>440..449: 9</title>"), std::string::npos);
    EXPECT_NE(d.find("<title>260..269: 1</title>"), std::string::npos);
    EXPECT_NE(d.find("<title>-100..-91: 1</title>"), std::string::npos);
    EXPECT_EQ(occurrences(d, "class=\"lsc-falloff\""), 4);

    EXPECT_NE(d.find("<h2>Failing modules: 9</h2>"), std::string::npos);
    EXPECT_NE(d.find("<li><a href=\"#module-3\">" + LOT +
                     "/m07_lsc_tilted.bin</a>: lens_shading.r.corner_to_centre 1.000000 "
                     "(2.8..3.8); lens_shading.r.left_right 12.500000% (at most 5%)</li>"),
              std::string::npos);
    EXPECT_NE(d.find("<li><a href=\"#module-8\">" + LOT +
                     "/m12_no_dual_camera.bin</a>: published fail; dual_camera.required empty "
                     "(valid)</li>"),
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
    EXPECT_NE(figure_of(d, "lens_shading-r-3").find("title=\"row 12, column 0: 3000\""),
              std::string::npos);
}

// More than 20 dumps: inspect's page is the lot page too.
TEST_F(Page, InspectOfALargeLotGetsTheLotPage)
{
    const tool_run r = tool({"inspect", "--csv", "lot.csv", "--html", "lot.html", LOT, LOT});
    ASSERT_EQ(r.status, 1) << r.err;
    const std::string d = dom("lot.html");
    EXPECT_NE(d.find("<h1>EEPROM lot inspection</h1>"), std::string::npos);
    EXPECT_EQ(occurrences(d, "class=\"wb-point\""), 24);
    // Without limits only the two modules that published "fail", twice each.
    EXPECT_NE(d.find("<h2>Failing modules: 4</h2>"), std::string::npos);
}

} // namespace
