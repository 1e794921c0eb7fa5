// The history command through the built tool, on histories the recorder made
// (zorbel_history_writer), in an SQLite file and on the test server: the yield per run and
// per group with first and final passes, the capability and the control charts against
// figures worked by hand, a module's own record, the CSV, JSON and page (in headless
// chromium), the same output from either database, and what is not a history refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "history_fixture.h"
#include "tool_runner.h"

namespace {

using namespace tool_runner;
using history_fixture::image_with;
using history_fixture::module_values;
using history_fixture::test_history;

constexpr int64_t T0 = 1718000000000000; // 2024-06-10T06:13:20Z
constexpr int64_t HOUR_US = 3600000000;
constexpr const char STROKE_LIMITS[] = R"({"auto_focus": {"stroke": {"min": 300, "max": 600}}})";

// A module of a plan: the dump written into the history's folder, the path it is kept
// under, the rules it broke.
struct planned {
    std::string path;
    module_values values;
    std::vector<std::vector<std::string>> broken = {};
};

struct planned_run {
    std::string station;
    int64_t started_us;
    std::vector<planned> modules;
    bool limits = true;
};

class HistoryCommand : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override
    {
        if (GetParam() && test_history::server().empty()) {
            GTEST_SKIP() << "no test server: ZORBEL_TEST_POSTGRESQL is not set "
                            "(scripts/postgresql-tests runs these against one)";
        }
        h_ = std::make_unique<test_history>(GetParam());
        dir_ = h_->folder();
        std::ofstream(dir_ / "limits.json") << STROKE_LIMITS;
    }

    // Keeps the runs through the recorder, each module's dump run through the library.
    void keep(const test_history &h, const std::vector<planned_run> &runs)
    {
        nlohmann::json plan = {{"history", h.target()}, {"runs", nlohmann::json::array()}};
        for (const planned_run &r : runs) {
            nlohmann::json modules = nlohmann::json::array();
            for (const planned &m : r.modules) {
                const std::string dump = (dir_ / "dumps" / m.path).string();
                history_fixture::write_bytes(dump, image_with(m.values));
                modules.push_back({{"dump", dump}, {"path", m.path}, {"broken", m.broken}});
            }
            nlohmann::json run = {
                {"station", r.station}, {"started_us", r.started_us}, {"modules", modules}};
            if (r.limits) {
                run["limits_file"] = (dir_ / "limits.json").string();
            }
            plan["runs"].push_back(run);
        }
        std::ofstream(dir_ / "plan.json") << plan.dump();
        const tool_run w =
            run_in(dir_, ZORBEL_HISTORY_WRITER_PATH, {(dir_ / "plan.json").string()});
        ASSERT_EQ(w.status, 0) << w.err;
    }
    void keep(const std::vector<planned_run> &runs) { keep(*h_, runs); }

    tool_run history(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"history", h_->target()});
        return run_in(dir_, TOOL, args);
    }
    // What the tool printed after "History <name>", which every view starts with.
    std::string body_of(const tool_run &r)
    {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const std::string head = "History " + name();
        EXPECT_EQ(r.out.substr(0, head.size()), head);
        return r.out.substr(std::min(head.size(), r.out.size()));
    }
    // The history as the tool names it: the test server's address holds no password.
    std::string name() const { return h_->target(); }

    std::unique_ptr<test_history> h_;
    fs::path dir_;
};

// Ten modules of strokes 440 and 450 in turn and a last of 560 (AF infinity 100, macro
// 100 + stroke), made on days 20 down to 11 of May 2024: in production-date order the
// series runs backwards. Lens 0x22 for the first seven, 0x23 for the rest.
std::vector<planned> strokes_lot()
{
    const int strokes[] = {440, 450, 440, 450, 440, 450, 440, 450, 440, 560};
    std::vector<planned> out;
    for (int i = 0; i < 10; ++i) {
        planned m{"lot/m" + std::to_string(i) + ".bin", {}};
        m.values.af_infinity = 100;
        m.values.af_macro = static_cast<uint16_t>(100 + strokes[i]);
        m.values.lens_id = i < 7 ? 0x22 : 0x23;
        m.values.year = 24;
        m.values.month = 5;
        m.values.day = static_cast<uint8_t>(20 - i);
        out.push_back(m);
    }
    return out;
}

TEST_P(HistoryCommand, CapabilityAgainstFormulasWorkedByHand)
{
    keep({{"line-a", T0, strokes_lot()}});
    // Strokes: mean 4560 / 10 = 456; moving ranges eight of 10 and one of 120, so the
    // average 200 / 9 = 22.2222 and sigma within 22.2222 / 1.128 = 19.7006; squared
    // deviations 5 x 256 + 4 x 36 + 10816 = 12240, sigma overall sqrt(12240 / 9) = 36.8782.
    // Cp = 300 / (6 x 19.7006) = 2.538, Cpk = (456 - 300) / (3 x 19.7006) = 2.640 or
    // (600 - 456) / (3 x 19.7006) = 2.436, the smaller; Pp = 300 / (6 x 36.8782) = 1.356,
    // Ppk = 144 / (3 x 36.8782) = 1.302.
    EXPECT_EQ(body_of(history({"--capability"})),
              ": capability of 10 modules, each at its first check, in check order\n"
              "Sigma within: the average moving range of 2 over d2 = 1.128; sigma overall: the "
              "sample standard deviation\n"
              "Limits: the limits of run 1 (" +
                  (dir_ / "limits.json").string() +
                  ")\n"
                  "  field               n  mean  sigma_within  sigma_overall  lower  upper     cp"
                  "    cpk     pp    ppk\n"
                  "  auto_focus.stroke  10   456       19.7006        36.8782    300    600  2.538"
                  "  2.436  1.356  1.302\n");
    // Subgroups of 5: ranges 10 and 120, average 65, over d2(5) = 2.326: 27.9450.
    // Cp = 300 / (6 x 27.9450) = 1.789, Cpk = 144 / (3 x 27.9450) = 1.718.
    const std::string fives = body_of(history({"--capability", "--subgroup", "5"}));
    EXPECT_NE(fives.find("Sigma within: the average range of subgroups of 5 over d2 = 2.326;"),
              std::string::npos);
    EXPECT_NE(fives.find("  auto_focus.stroke  10   456        27.945        36.8782    300    "
                         "600  1.789  1.718  1.356  1.302\n"),
              std::string::npos)
        << fives;
    // A limits file given instead: one-sided, so no Cp or Pp.
    std::ofstream(dir_ / "upper.json") << R"({"auto_focus": {"stroke": {"max": 500}}})";
    const std::string upper = body_of(history({"--capability", "--limits", "upper.json"}));
    // Cpk = (500 - 456) / (3 x 19.7006) = 0.744; Ppk = 44 / (3 x 36.8782) = 0.398.
    EXPECT_NE(upper.find("Limits: upper.json\n"), std::string::npos);
    EXPECT_NE(upper.find("  auto_focus.stroke  10   456       19.7006        36.8782      -    "
                         "500   -  0.744   -  0.398\n"),
              std::string::npos)
        << upper;

    // The CSV has the issue's columns, every number to the last bit.
    const tool_run csv = history({"--capability", "--csv", "-"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    const std::vector<std::string> rows = lines_of(csv.out, "\r\n");
    EXPECT_EQ(rows[0], "field,n,mean,sigma_within,sigma_overall,lower,upper,cp,cpk,pp,ppk");
    EXPECT_EQ(rows[1].substr(0, 26), "auto_focus.stroke,10,456,1");
    const nlohmann::json doc = nlohmann::json::parse(history({"--capability", "--json"}).out);
    const nlohmann::json &row = doc["rows"][0];
    EXPECT_EQ(doc["view"], "capability");
    EXPECT_EQ(row["n"], 10);
    EXPECT_NEAR(row["sigma_within"].get<double>(), 200.0 / 9 / 1.128, 1e-12);
    EXPECT_NEAR(row["sigma_overall"].get<double>(), std::sqrt(12240.0 / 9), 1e-12);
    EXPECT_NEAR(row["cpk"].get<double>(), 144 / (3 * 200.0 / 9 / 1.128), 1e-12);
    EXPECT_NEAR(row["ppk"].get<double>(), 144 / (3 * std::sqrt(12240.0 / 9)), 1e-12);
    EXPECT_EQ(row["lower"], 300);
}

TEST_P(HistoryCommand, TrendsWithWesternElectricRules)
{
    keep({{"line-a", T0, strokes_lot()}});
    // By check time: centre 456, limits 456 -+ 3 x 19.7006 (396.898 .. 515.102); the
    // moving range chart's centre 22.2222, upper limit (1.128 + 3 x 0.853) x 19.7006 =
    // 72.6359. The nine first points lie below the centre: rule 4 at the eighth and the
    // ninth; the tenth lies beyond 3 sigma: rule 1; its moving range of 120 beyond 72.6359.
    // By production date the series runs backwards: rule 1 at the first point, rule 4 at
    // the ninth and tenth, the range beyond at the second.
    const auto point = [&](int p, int module, int day) {
        return std::to_string(p) + " (lot/m" + std::to_string(module) + ".bin, made 2024-05-" +
               std::to_string(day) + ", checked 2024-06-10T06:13:" + std::to_string(21 + module) +
               "Z)";
    };
    EXPECT_EQ(body_of(history({"--trend", "auto_focus.stroke"})),
              ": trend of auto_focus.stroke by production date, 10 modules (each at its first "
              "check), individuals, with moving ranges of 2\n"
              "  10 points, centre 456, control limits 396.898 .. 515.102 (3 sigma of a point; "
              "sigma within 19.7006)\n"
              "  moving ranges: centre 22.2222, limits 0 .. 72.6359\n"
              "  rule 1 (a point beyond 3 sigma): 1 point: " +
                  point(1, 9, 11) +
                  "\n"
                  "  rule 2 (2 of 3 in a row beyond 2 sigma, on one side): none\n"
                  "  rule 3 (4 of 5 in a row beyond 1 sigma, on one side): none\n"
                  "  rule 4 (8 in a row on one side of the centre): 2 points: " +
                  point(9, 1, 19) + ", " + point(10, 0, 20) +
                  "\n"
                  "  ranges beyond their limits: 1 point: " +
                  point(2, 8, 12) + "\n" + "History " + name() +
                  ": trend of auto_focus.stroke by check time, 10 modules (each at its first "
                  "check), individuals, with moving ranges of 2\n"
                  "  10 points, centre 456, control limits 396.898 .. 515.102 (3 sigma of a "
                  "point; sigma within 19.7006)\n"
                  "  moving ranges: centre 22.2222, limits 0 .. 72.6359\n"
                  "  rule 1 (a point beyond 3 sigma): 1 point: " +
                  point(10, 9, 11) +
                  "\n"
                  "  rule 2 (2 of 3 in a row beyond 2 sigma, on one side): none\n"
                  "  rule 3 (4 of 5 in a row beyond 1 sigma, on one side): none\n"
                  "  rule 4 (8 in a row on one side of the centre): 2 points: " +
                  point(8, 7, 13) + ", " + point(9, 8, 12) +
                  "\n"
                  "  ranges beyond their limits: 1 point: " +
                  point(10, 9, 11) + "\n");
    // The CSV: every point of both charts with its rules.
    const std::vector<std::string> rows =
        lines_of(history({"--trend", "auto_focus.stroke", "--csv", "-"}).out, "\r\n");
    EXPECT_EQ(rows[0], "quantity,order,subgroup,point,value,range,centre,lower,upper,rules,"
                       "range_beyond,date,checked,path,sha256");
    EXPECT_EQ(rows.size(), 1U + 20U);
    EXPECT_EQ(rows[1].substr(0, 55), "auto_focus.stroke,production_date,1,1,560,,456,396.8983");
    EXPECT_NE(rows[20].find(",1,yes,2024-05-11,2024-06-10T06:13:30Z,lot/m9.bin,"),
              std::string::npos);
}

TEST_P(HistoryCommand, YieldPerRunAndGroupWithRetests)
{
    // Line a checks four modules, the third breaking a rule; line b checks that one
    // again, now passing, and a fifth of lens 0x23 made in another week.
    planned m0{"a/m0.bin", {.af_macro = 500}};
    planned m1{"a/m1.bin", {.af_macro = 510}};
    planned m2{"a/m2.bin", {.af_macro = 520}, {{"auto_focus.stroke", "420", "300..400"}}};
    planned m3{"a/m3.bin", {.af_macro = 530}};
    planned again{"b/m2.bin", {.af_macro = 520}};
    planned m4{"b/m4.bin", {.af_macro = 540, .lens_id = 0x23, .year = 24, .month = 1, .day = 2}};
    keep({{"line-a", T0, {m0, m1, m2, m3}}, {"line-b", T0 + HOUR_US, {again, m4}}});
    const std::string legend =
        " (a module is the digest of its file; first pass: it passed at its first check in the "
        "group; final: at its last):\n";
    const std::string head = ": 2 runs, 6 checks of 5 modules, 2024-06-10T06:13:21Z to "
                             "2024-06-10T07:13:22Z\n";
    EXPECT_EQ(body_of(history({})),
              head + "Yield by run" + legend +
                  "  run  started               station  modules  checks  first_pass  first_yield"
                  "  final_pass  final_yield\n"
                  "  1    2024-06-10T06:13:20Z  line-a         4       4           3       75.00%"
                  "           3       75.00%\n"
                  "  2    2024-06-10T07:13:20Z  line-b         2       2           2      100.00%"
                  "           2      100.00%\n"
                  "  all                                       5       6           4       80.00%"
                  "           5      100.00%\n");
    EXPECT_EQ(body_of(history({"--by", "lens_id"})),
              head + "Yield by lens_id" + legend +
                  "  lens_id  modules  checks  first_pass  first_yield  final_pass  final_yield\n"
                  "  0x02           4       5           3       75.00%           4      100.00%\n"
                  "  0x23           1       1           1      100.00%           1      100.00%\n"
                  "  all            5       6           4       80.00%           5      100.00%\n");
    // The builder's date is 2018-05-31 (week 22); the fifth module's 2024-01-02 (week 1).
    EXPECT_EQ(
        body_of(history({"--by", "week"})),
        head + "Yield by week" + legend +
            "  week      modules  checks  first_pass  first_yield  final_pass  final_yield\n"
            "  2018-W22        4       5           3       75.00%           4      100.00%\n"
            "  2024-W01        1       1           1      100.00%           1      100.00%\n"
            "  all             5       6           4       80.00%           5      100.00%\n");
    EXPECT_EQ(body_of(history({"--by", "folder"})),
              head + "Yield by folder" + legend +
                  "  folder  modules  checks  first_pass  first_yield  final_pass  final_yield\n"
                  "  a             4       4           3       75.00%           3       75.00%\n"
                  "  b             2       2           2      100.00%           2      100.00%\n"
                  "  all           5       6           4       80.00%           5      100.00%\n");
    // --since and --until select by check time.
    EXPECT_EQ(body_of(history({"--by", "station", "--since", "2024-06-10T07:00Z"})),
              std::string(" since 2024-06-10T07:00:00Z") +
                  ": 1 run, 2 checks of 2 modules, 2024-06-10T07:13:21Z to 2024-06-10T07:13:22Z\n" +
                  "Yield by station" + legend +
                  "  station  modules  checks  first_pass  first_yield  final_pass  final_yield\n"
                  "  line-b         2       2           2      100.00%           2      100.00%\n"
                  "  all            2       2           2      100.00%           2      100.00%\n");
    const tool_run before = history({"--until", "2024-06-09"});
    EXPECT_EQ(body_of(before).substr(0, 40), " until 2024-06-09T23:59:59Z: 0 runs, 0 c");
}

TEST_P(HistoryCommand, ModuleRecordByDigestFileAndPath)
{
    planned m2{"a/m2.bin", {.af_macro = 520}, {{"auto_focus.stroke", "420", "300..400"}}};
    planned again{"b/m2.bin", {.af_macro = 520}};
    keep({{"line-a", T0, {m2}}, {"line-b", T0 + HOUR_US, {again}}});
    const std::string dump = (dir_ / "dumps" / "a" / "m2.bin").string();
    const tool_run sum = run_in(dir_, "sha256sum", {dump});
    const std::string sha = sum.out.substr(0, 64);
    const std::string checks =
        ", 2 checks\n"
        "  2024-06-10T06:13:21Z run 1 (line-a): a/m2.bin, 4954 bytes, sha256 " +
        sha +
        ", published ok, error mask 0x00: fail\n"
        "    module info valid, white balance valid, lens shading valid, auto focus valid, "
        "PDAF valid, dual camera valid\n"
        "    broke auto_focus.stroke 420 (300..400)\n"
        "  2024-06-10T07:13:21Z run 2 (line-b): b/m2.bin, 4954 bytes, sha256 " +
        sha +
        ", published ok, error mask 0x00: pass\n"
        "    module info valid, white balance valid, lens shading valid, auto focus valid, "
        "PDAF valid, dual camera valid\n";
    EXPECT_EQ(body_of(history({"--module", sha})), ": module sha256 " + sha + checks);
    // The file itself, by its digest: both checks, whatever name each had.
    EXPECT_EQ(body_of(history({"--module", dump})), ": module sha256 " + sha + checks);
    // A path as it was kept: only what was checked under it.
    const std::string by_path = body_of(history({"--module", "b/m2.bin"}));
    EXPECT_EQ(by_path.substr(0, 27), ": module b/m2.bin, 1 check\n");
    EXPECT_EQ(body_of(history({"--module", "c/none.bin"})), ": module c/none.bin, 0 checks\n");
}

TEST_P(HistoryCommand, PagesRenderedWithTheirCharts)
{
    if (!on_path("chromium")) {
        GTEST_SKIP() << "chromium is not installed (Debian package chromium): the page was not "
                        "rendered";
    }
    keep({{"line-a", T0, strokes_lot()}});
    struct page_case {
        std::vector<std::string> view;
        const char *figure;
        int limits;  // dashed lines
        int flagged; // points in the colour of a broken rule
        int bars;
    };
    const std::vector<page_case> cases = {
        {{"--capability"}, "capability-0", 2, 0, 2},
        {{"--trend", "auto_focus.stroke", "--order", "check"}, "trend-check_time", 2, 3, 0},
        {{"--trend", "auto_focus.stroke", "--order", "check"}, "range-check_time", 1, 1, 0},
        {{"--by", "lens_id"}, "yield", 0, 0, 4},
    };
    for (const page_case &c : cases) {
        SCOPED_TRACE(c.figure);
        std::vector<std::string> args = c.view;
        args.insert(args.end(), {"--html", "view.html"});
        const tool_run r = history(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("\nHTML page: view.html\n"), std::string::npos);
        const std::string page = slurp(dir_ / "view.html");
        EXPECT_EQ(page.find("http:"), std::string::npos);
        const tool_run browser = browser_dom(dir_, dir_ / "view.html");
        ASSERT_EQ(browser.status, 0) << browser.err;
        const std::string f = figure_of(browser.out, c.figure);
        ASSERT_FALSE(f.empty());
        EXPECT_EQ(occurrences(f, "class=\"limit\""), c.limits);
        EXPECT_EQ(occurrences(f, "fill=\"#d62728\""), c.flagged);
        EXPECT_EQ(occurrences(f, "class=\"bar\""), c.bars);
    }
}

TEST_P(HistoryCommand, NotAHistoryRefused)
{
    keep({{"line-a", T0, {{"a/m0.bin", {}}}}});
    const tool_run unknown = history({"--trend", "auto_focus.strok"});
    EXPECT_EQ(unknown.status, 2);
    const std::string said = "zorbel-otp: --trend: auto_focus.strok: no such quantity in the "
                             "history; the quantities are module_info.module_id, ";
    EXPECT_EQ(unknown.err.substr(0, said.size()), said);
    h_->execute("UPDATE history_schema SET version = 9");
    const tool_run newer = history({});
    EXPECT_EQ(newer.status, 2);
    EXPECT_EQ(newer.err, "zorbel-otp: " + name() +
                             ": a history of a newer schema (version 9); this tool knows versions "
                             "up to 2\n");
    EXPECT_EQ(newer.out, "");
}

INSTANTIATE_TEST_SUITE_P(History, HistoryCommand, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "PostgreSQL" : "SQLite";
                         });

const std::string LOT = SAMPLES + "/lot";
const std::string SAMPLE_LIMITS = std::string(ZORBEL_SAMPLE_SOURCE_DIR) + "/limits.json";

// The sample lot's dumps in the order of its walk.
std::vector<std::string> lot_paths()
{
    std::vector<std::string> out;
    for (const fs::directory_entry &e : fs::directory_iterator(LOT)) {
        out.push_back(e.path().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A run of check that stops at a terminal nobody types into, named among its inputs
// after the lot: the run is half way, its modules so far written into its open
// transaction, until the terminal is fed.
class held_check {
  public:
    held_check(const fs::path &dir, const std::vector<std::string> &args, const std::string &name)
        : dir_(dir), out_(dir / (name + ".out")), err_(dir / (name + ".err"))
    {
        std::vector<std::string> a = args;
        a.push_back(terminal_.path());
        pid_ = start_in(dir_, TOOL, a, out_, err_);
    }
    ~held_check()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            (void)wait_exit();
        }
    }
    held_check(const held_check &) = delete;
    held_check &operator=(const held_check &) = delete;

    // True once the run holds the terminal open to read it.
    bool reached_the_terminal() const { return holds_open(pid_, terminal_.path()); }
    // The valid dump and a byte past it through the terminal (the read ends there, the
    // terminal having no end): the run goes on to its end.
    void feed() const { terminal_.feed(slurp(sample("valid")) + '\x01'); }
    void kill_now() const { ::kill(pid_, SIGKILL); }
    int wait_exit()
    {
        const int status = history_fixture::exit_status_of(pid_);
        pid_ = -1;
        return status;
    }
    std::string out() const { return slurp(out_); }
    std::string err() const { return slurp(err_); }

  private:
    held_terminal terminal_;
    fs::path dir_;
    fs::path out_;
    fs::path err_;
    pid_t pid_ = -1;
};

// The times of checks taken out: a lot checked at two moments reads the same otherwise.
std::string without_times(const std::string &text)
{
    static const std::regex TIME(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)");
    return std::regex_replace(text, TIME, "<time>");
}

class HistoryCheck : public HistoryCommand {
  protected:
    static bool postgresql() { return GetParam(); }
    std::vector<std::string> check(const std::vector<std::string> &more) const
    {
        std::vector<std::string> args = {"check",       "--jobs",    "1",         "--limits",
                                         SAMPLE_LIMITS, "--history", h_->target()};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
};

TEST_P(HistoryCheck, KeepsEveryModuleOfTheRunInInputOrder)
{
    const tool_run r = run_in(dir_, TOOL, check({"--station", "line-a", LOT}));
    ASSERT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out.ends_with("History: " + name() + ", run 1 of 12 modules\n")) << r.out;
    // The run's facts: the station, the command, the limits file as read and its digest,
    // the tool's version.
    EXPECT_EQ(h_->texts("SELECT station || ' ' || command || ' ' || modules || ' ' || "
                        "tool_version FROM history_run"),
              std::vector<std::string>{"line-a check 12 " + std::string(ZORBEL_PROJECT_VERSION)});
    EXPECT_EQ(h_->texts("SELECT limits_text FROM history_run"),
              std::vector<std::string>{slurp(SAMPLE_LIMITS)});
    const tool_run sum = run_in(dir_, "sha256sum", {SAMPLE_LIMITS});
    EXPECT_EQ(h_->texts("SELECT limits_sha256 FROM history_run"),
              std::vector<std::string>{sum.out.substr(0, 64)});
    EXPECT_EQ(h_->texts("SELECT path FROM history_module ORDER BY ordinal"), lot_paths());
    // What it judged, as check said it: 3 of the 12 pass; lens 0x23 the one module of its
    // group, failing.
    const std::string by_lens = body_of(history({"--by", "lens_id"}));
    EXPECT_NE(by_lens.find("  0x22          11      11           3       27.27%           3  "
                           "     27.27%\n"
                           "  0x23           1       1           0        0.00%           0  "
                           "      0.00%\n"),
              std::string::npos)
        << by_lens;
    const std::string stroke = body_of(history({"--module", LOT + "/m05_af_short.bin"}));
    EXPECT_NE(stroke.find(", 1 check\n"), std::string::npos);
    EXPECT_NE(stroke.find("\n    broke auto_focus.stroke 260 (300..600)\n"), std::string::npos)
        << stroke;

    // With workers the rows still come in input order, and the run is one: twice the lot,
    // 24 modules, places 0 to 23.
    const tool_run jobs = run_in(dir_, TOOL,
                                 {"check", "--jobs", "4", "--limits", SAMPLE_LIMITS, "--history",
                                  h_->target(), "--csv", "lot.csv", LOT, LOT});
    ASSERT_EQ(jobs.status, 1) << jobs.err;
    std::vector<std::string> twice = lot_paths();
    const std::vector<std::string> once = lot_paths();
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(h_->texts("SELECT path FROM history_module WHERE run_id = 2 ORDER BY ordinal"),
              twice);
    EXPECT_EQ(h_->texts("SELECT count(DISTINCT sha256) FROM history_module"),
              std::vector<std::string>{"12"});

    // inspect keeps its run too, without limits.
    const tool_run inspect =
        run_in(dir_, TOOL, {"inspect", "--quiet", "--history", h_->target(), sample("valid")});
    ASSERT_EQ(inspect.status, 0) << inspect.err;
    EXPECT_EQ(h_->texts("SELECT command || ' ' || coalesce(limits_path, 'none') FROM history_run "
                        "WHERE id = 3"),
              std::vector<std::string>{"inspect none"});
}

TEST_P(HistoryCheck, TwoRunsAtOnceLoseNothing)
{
    held_check first(dir_, check({"--station", "line-a", LOT}), "first");
    ASSERT_TRUE(first.reached_the_terminal()) << first.err();
    // The first run is half way, its transaction open, while a second one starts.
    const pid_t second =
        start_in(dir_, TOOL, check({"--station", "line-b", LOT}), "second.out", "second.err");
    if (postgresql()) {
        // Side by side: the second run is kept while the first is still open.
        int status = 0;
        ASSERT_EQ(waitpid(second, &status, 0), second);
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(h_->texts("SELECT station || ' ' || modules FROM history_run"),
                  std::vector<std::string>{"line-b 12"});
    } else {
        // One writer at a time: the second waits for the first, and says so.
        const std::string said =
            "zorbel-otp: " + name() + ": another run is writing to this history; waiting for it\n";
        for (int i = 0; i < 500 && slurp(dir_ / "second.err") != said; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(slurp(dir_ / "second.err"), said);
    }
    first.feed();
    EXPECT_EQ(first.wait_exit(), 1) << first.err();
    if (!postgresql()) {
        int status = 0;
        ASSERT_EQ(waitpid(second, &status, 0), second);
        EXPECT_EQ(WEXITSTATUS(status), 1);
    }
    EXPECT_EQ(
        h_->texts("SELECT id || ' ' || station || ' ' || modules FROM history_run ORDER BY id"),
        (std::vector<std::string>{"1 line-a 13", "2 line-b 12"}));
    EXPECT_EQ(h_->count("SELECT count(*) FROM history_module WHERE run_id = 1"), 13);
    EXPECT_EQ(h_->count("SELECT count(*) FROM history_module WHERE run_id = 2"), 12);
}

TEST_P(HistoryCheck, RunKilledHalfWayKeepsNothing)
{
    {
        held_check run(dir_, check({LOT}), "killed");
        ASSERT_TRUE(run.reached_the_terminal()) << run.err();
        run.kill_now();
        EXPECT_EQ(run.wait_exit(), 128 + SIGKILL);
    }
    EXPECT_EQ(h_->count("SELECT count(*) FROM history_run"), 0);
    EXPECT_EQ(h_->count("SELECT count(*) FROM history_module"), 0);
    if (!postgresql()) {
        EXPECT_EQ(h_->texts("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    }
    const tool_run next = run_in(dir_, TOOL, check({LOT}));
    EXPECT_EQ(next.status, 1) << next.err;
    EXPECT_EQ(h_->texts("SELECT modules FROM history_run"), std::vector<std::string>{"12"});
}

INSTANTIATE_TEST_SUITE_P(History, HistoryCheck, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "PostgreSQL" : "SQLite";
                         });

// A history that the run also reads or writes is refused before anything is written.
TEST(HistoryCheckRefusals, TheHistoryBesideTheRunsFiles)
{
    const test_history h(false);
    const fs::path dir = h.folder();
    const std::string &db = h.target();
    const std::string valid = sample("valid");
    struct refusal {
        const char *name;
        std::vector<std::string> args;
        std::string said;
    };
    const std::vector<refusal> cases = {
        {"AnInput",
         {"inspect", "--history", db, valid, db},
         "zorbel-otp: --history " + db + " would write over the input " + db + "\n"},
        {"TheCsv",
         {"inspect", "--history", db, "--csv", db, valid},
         "zorbel-otp: --history " + db + " and --csv " + db +
             " are the same file: each output needs its own\n"},
        {"TheExport",
         {"inspect", "--history", db, "--export", db, valid},
         "zorbel-otp: --history " + db + " and --export " + db +
             " are the same file: each output needs its own\n"},
        {"StandardOutput",
         {"inspect", "--history", "-", valid},
         "zorbel-otp: --history keeps the run in a file or on a server, not on standard "
         "output\n"},
        {"StationAlone",
         {"inspect", "--station", "line-a", valid},
         "zorbel-otp: --station requires --history\n"},
    };
    for (const refusal &c : cases) {
        SCOPED_TRACE(c.name);
        history_fixture::write_bytes(db, {'k', 'e', 'e', 'p'});
        const tool_run r = run_in(dir, TOOL, c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.said);
        EXPECT_EQ(slurp(db), "keep");
    }
    // A file that is no history: refused, left as it was.
    const tool_run foreign = run_in(dir, TOOL, {"inspect", "--history", db, valid});
    EXPECT_EQ(foreign.status, 2);
    EXPECT_EQ(foreign.err, "zorbel-otp: " + db + ": not a history: not an SQLite database\n");
    EXPECT_EQ(slurp(db), "keep");
}

// A module is known by the digest of its whole file: a dump that goes on past the
// image's 4954 bytes is read again to its end for it.
TEST(HistoryCheckDigests, OfTheWholeFile)
{
    const test_history h(false);
    const fs::path dir = h.folder();
    const std::string longer = (dir / "longer.bin").string();
    history_fixture::write_bytes(longer, image_with({}));
    std::ofstream(longer, std::ios::app) << std::string(46, 'x');
    const tool_run r = run_in(dir, TOOL, {"inspect", "--quiet", "--history", h.target(), longer});
    ASSERT_EQ(r.status, 0) << r.err;
    const tool_run sum = run_in(dir, "sha256sum", {longer});
    EXPECT_EQ(h.texts("SELECT sha256 || ' ' || size FROM history_module"),
              std::vector<std::string>{sum.out.substr(0, 64) + " 5000"});
}

// `history` with args on the file and on the server, run in dir: what each printed, the
// file's with the file's name written as the server's, so that the two compare.
struct both_outputs {
    std::string file;
    std::string server;
};
both_outputs history_on_both(const fs::path &dir, const test_history &file,
                             const test_history &server, const std::vector<std::string> &args)
{
    std::vector<std::string> a = args;
    a.insert(a.begin(), {"history", file.target()});
    std::vector<std::string> b = args;
    b.insert(b.begin(), {"history", server.target()});
    const tool_run from_file = run_in(dir, TOOL, a);
    const tool_run from_server = run_in(dir, TOOL, b);
    EXPECT_EQ(from_file.status, 0) << from_file.err;
    EXPECT_EQ(from_server.status, 0) << from_server.err;
    std::string named = from_file.out;
    for (size_t at = named.find(file.target()); at != std::string::npos;
         at = named.find(file.target(), at)) {
        named.replace(at, file.target().size(), server.target());
        at += server.target().size();
    }
    return {named, from_server.out};
}

// The sample lot checked into an SQLite file and onto the server: every view says the
// same, but for the moments of the checks.
TEST(HistoryBackends, SameLotCheckedIntoEither)
{
    if (test_history::server().empty()) {
        GTEST_SKIP() << "no test server: ZORBEL_TEST_POSTGRESQL is not set";
    }
    const test_history file(false);
    const test_history server(true);
    for (const test_history *h : {&file, &server}) {
        const tool_run r = run_in(file.folder(), TOOL,
                                  {"check", "--quiet", "--limits", SAMPLE_LIMITS, "--history",
                                   h->target(), "--station", "line-a", LOT, LOT});
        ASSERT_EQ(r.status, 1) << r.err;
    }
    const std::vector<std::vector<std::string>> views = {
        {},
        {"--by", "station"},
        {"--by", "lens_id"},
        {"--by", "week"},
        {"--by", "folder"},
        {"--capability"},
        {"--trend", "auto_focus.stroke"},
        {"--trend", "white_balance.r_gr_golden", "--subgroup", "2"},
        {"--module", LOT + "/m05_af_short.bin"},
    };
    for (const std::vector<std::string> &view : views) {
        for (const char *form : {"--text", "--json", "--csv"}) {
            std::vector<std::string> args = view;
            if (std::string(form) == "--csv") {
                args.insert(args.end(), {"--csv", "-"});
            } else if (std::string(form) == "--json") {
                args.emplace_back(form);
            }
            SCOPED_TRACE(nlohmann::json(args).dump());
            const both_outputs o = history_on_both(file.folder(), file, server, args);
            EXPECT_EQ(without_times(o.server), without_times(o.file));
        }
    }
}

// A lot kept in an SQLite file and on the server gives the same output in every view.
TEST(HistoryBackends, SameOutputFromSQLiteAndPostgreSQL)
{
    if (test_history::server().empty()) {
        GTEST_SKIP() << "no test server: ZORBEL_TEST_POSTGRESQL is not set";
    }
    const test_history file(false);
    const test_history server(true);
    const fs::path dir = file.folder();
    std::ofstream(dir / "limits.json") << STROKE_LIMITS;
    std::vector<planned> lot = strokes_lot();
    lot.push_back({"lot/bad.bin", {.corrupt_af = true}});
    lot[3].broken = {{"auto_focus.stroke", "450", "300..400"}};
    for (const test_history *h : {&file, &server}) {
        nlohmann::json modules = nlohmann::json::array();
        for (const planned &m : lot) {
            const std::string dump = (dir / "dumps" / m.path).string();
            history_fixture::write_bytes(dump, image_with(m.values));
            modules.push_back({{"dump", dump}, {"path", m.path}, {"broken", m.broken}});
        }
        nlohmann::json plan = {
            {"history", h->target()},
            {"runs",
             {{{"station", "line-a"},
               {"started_us", T0},
               {"modules", modules},
               {"limits_file", (dir / "limits.json").string()}},
              {{"station", "line-b"}, {"started_us", T0 + HOUR_US}, {"modules", modules}}}}};
        std::ofstream(dir / "plan.json") << plan.dump();
        ASSERT_EQ(run_in(dir, ZORBEL_HISTORY_WRITER_PATH, {(dir / "plan.json").string()}).status,
                  0);
    }
    const std::vector<std::vector<std::string>> views = {
        {},
        {"--by", "station"},
        {"--by", "lens_id"},
        {"--by", "week"},
        {"--by", "folder"},
        {"--by", "module_id"},
        {"--capability"},
        {"--capability", "--subgroup", "3"},
        {"--trend", "auto_focus.stroke"},
        {"--trend", "white_balance.r_gr_golden"},
        {"--trend", "lens_shading.r.corner_to_centre", "--subgroup", "4"},
        {"--module", "lot/m3.bin"},
    };
    for (const std::vector<std::string> &view : views) {
        for (const char *form : {"", "--json", "--csv"}) {
            std::vector<std::string> args = view;
            if (std::string(form) == "--csv") {
                args.insert(args.end(), {"--csv", "-"});
            } else if (*form != '\0') {
                args.emplace_back(form);
            }
            SCOPED_TRACE(nlohmann::json(args).dump());
            const both_outputs o = history_on_both(dir, file, server, args);
            EXPECT_EQ(o.server, o.file);
        }
    }
}

} // namespace
