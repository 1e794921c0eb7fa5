// zorbel-otp on lots: folders and lists of dumps, input errors amid good dumps, the CSV
// rows and JSON lines, the summary, the limits and their file's errors, exit statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace tool_runner;

const std::string LOT = SAMPLES + "/lot";
const std::string LIMITS = std::string(ZORBEL_SAMPLE_SOURCE_DIR) + "/limits.json";

// The fields of one CSV row (RFC 4180, no line breaks inside the row's fields).
std::vector<std::string> fields_of(const std::string &row)
{
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < row.size(); ++i) {
        const char c = row[i];
        if (quoted && c == '"' && i + 1 < row.size() && row[i + 1] == '"') {
            fields.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// The columns: each decoded field as "<block>.<field>", a mesh as its seven figures.
std::string mesh_columns(const std::string &mesh)
{
    std::string out;
    for (const char *figure :
         {"min", "max", "mean", "centre", "corner_to_centre", "left_right", "top_bottom"}) {
        out += "," + mesh + "." + figure;
    }
    return out;
}

const std::string CSV_HEADER =
    "path,size,module_info.module_id,module_info.lens_id,module_info.vcm_id,"
    "module_info.ois_vendor_id,module_info.date,white_balance.r_gr,white_balance.b_gb,"
    "white_balance.gb_gr,white_balance.golden_r_gr,white_balance.golden_b_gr,"
    "white_balance.golden_gb_gr,white_balance.gr_over_gb" +
    mesh_columns("lens_shading.r") + mesh_columns("lens_shading.gr") +
    mesh_columns("lens_shading.gb") + mesh_columns("lens_shading.b") +
    ",auto_focus.infinity,auto_focus.macro,auto_focus.start,auto_focus.infinity_margin,"
    "auto_focus.macro_margin,auto_focus.stroke,pdaf.version,pdaf.map_width,pdaf.map_height" +
    mesh_columns("pdaf.left") + mesh_columns("pdaf.right") +
    ",pdaf.pdccc.q_format,pdaf.pdccc.width,pdaf.pdccc.height,module_info,white_balance,"
    "lens_shading,auto_focus,pdaf,dual_camera,error_mask,published,limits,broken_rules,"
    "input_error";
constexpr size_t CSV_COLUMNS = 79;
constexpr size_t AF_FIRST_COLUMN = 42; // infinity .. stroke: six columns
constexpr size_t VERDICT_FIRST_COLUMN = 68;
constexpr size_t BROKEN_RULES_COLUMN = 77;

// The valid module's values, from its description: ids in hex; ratios stored as
// round(r x 1023); radial meshes from 1024 in the centre to the corner value, the same
// left and right, whose means and corner-to-centre ratios follow from the cells; PDAF
// gradients 400..700 across the columns, their first and last columns 300 apart around
// 550 (54.545455 %).
const std::string LSC_VALUES = "1024,3400,1926.886878,1024,3.320312,0.000000,0.000000,"
                               "1024,2600,1622.886878,1024,2.539062,0.000000,0.000000,"
                               "1024,2620,1630.488688,1024,2.558594,0.000000,0.000000,"
                               "1024,3000,1774.886878,1024,2.929688,0.000000,0.000000,";
const std::string PDAF_VALUES = "1,17,13,400,700,550.117647,550,1.000000,54.545455,0.000000,"
                                "400,700,550.117647,550,1.000000,54.545455,0.000000,10,8,6";
const std::string GOOD_VALUES = "4954,0x11,0x22,0x33,0x44,2024-05-17,0.550342,0.619746,1.000000,"
                                "0.560117,0.600196,0.997067,1.000000," +
                                LSC_VALUES + "180,620,180,-0.000000,0.150000,440," + PDAF_VALUES;

using Lot = tool_folder_test;

TEST_F(Lot, CheckSampleLotRowsRulesAndSummary)
{
    const tool_run r = tool({"check", "--limits", LIMITS, "--csv", "lot.csv", LOT});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    // With a CSV file the report is the lot's summary.
    EXPECT_EQ(
        r.out,
        "Lot: 12 dumps, 3 good, 9 failed, 0 input errors\n"
        "Published: fail 2, ok 10\n"
        "Limits: fail 9, pass 3\n"
        "Failing blocks: auto focus 1, dual camera 1\n"
        "Failing rules: auto_focus.macro_above_infinity 2, auto_focus.stroke 3, "
        "dual_camera.required 1, lens_shading.r.corner_to_centre 1, lens_shading.r.left_right 1, "
        "module_info.date 1, module_info.lens_id 1, pdaf.gain 1, "
        "white_balance.r_gr_golden 1\n"
        "Module ids: 0x11 12\n"
        "Lens ids: 0x22 11, 0x23 1\n");

    const std::vector<std::string> rows = lines_of(slurp(dir_ / "lot.csv"), "\r\n");
    ASSERT_EQ(rows.size(), 13u);
    EXPECT_EQ(rows[0], CSV_HEADER);
    for (const std::string &row : rows) {
        EXPECT_EQ(fields_of(row).size(), CSV_COLUMNS) << row;
    }
    const std::string good = GOOD_VALUES + ",valid,valid,valid,valid,valid,valid,0x00,ok";
    EXPECT_EQ(rows[1], LOT + "/m01_good.bin," + good + ",pass,,");
    // 0.6 is stored as 614: 614 / 573 is 7.155 % above the golden 0.56.
    EXPECT_EQ(rows[4], LOT +
                           "/m04_wb_drift.bin,4954,0x11,0x22,0x33,0x44,2024-05-17,0.600196,"
                           "0.619746,1.000000,0.560117,0.600196,0.997067,1.000000," +
                           LSC_VALUES + "180,620,180,-0.000000,0.150000,440," + PDAF_VALUES +
                           ",valid,valid,valid,valid,valid,valid,0x00,ok,fail,"
                           "white_balance.r_gr_golden 7.15533% (at most 5%),");
    // A comma in the broken rules: the field is quoted.
    EXPECT_EQ(fields_of(rows[6])[BROKEN_RULES_COLUMN],
              "auto_focus.macro_above_infinity macro 500, infinity 600 "
              "(macro above infinity); auto_focus.stroke -100 (300..600)");
    EXPECT_NE(rows[6].find(",\"auto_focus.macro_above_infinity macro 500, infinity 600 "),
              std::string::npos);
    // The red channel a gradient from 3000 to 3400: corners average the centre cell, the
    // columns 400 apart around 3200.
    EXPECT_EQ(fields_of(rows[7])[BROKEN_RULES_COLUMN],
              "lens_shading.r.corner_to_centre 1.000000 (2.8..3.8); "
              "lens_shading.r.left_right 12.500000% (at most 5%)");
    // A corrupt auto-focus block: no AF values, its rules not decoded, published fail.
    const std::vector<std::string> corrupt_af = fields_of(rows[11]);
    EXPECT_EQ(std::vector<std::string>(corrupt_af.begin() + AF_FIRST_COLUMN,
                                       corrupt_af.begin() + AF_FIRST_COLUMN + 6),
              std::vector<std::string>(6, ""));
    EXPECT_EQ(std::vector<std::string>(corrupt_af.begin() + VERDICT_FIRST_COLUMN, corrupt_af.end()),
              (std::vector<std::string>{"valid", "valid", "valid", "corrupt", "valid", "valid",
                                        "0x04", "fail", "fail",
                                        // One text, split to fit the line.
                                        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
                                        "auto_focus.macro_above_infinity not decoded (macro "
                                        "above infinity); auto_focus.stroke not decoded "
                                        "(300..600)",
                                        ""}));
    // The dual camera block empty: the module fails on its status and on the rule that
    // the block must be valid.
    EXPECT_EQ(rows[12], LOT + "/m12_no_dual_camera.bin," + GOOD_VALUES +
                            ",valid,valid,valid,valid,valid,empty,0x20,fail,fail,"
                            "dual_camera.required empty (valid),");
}

TEST_F(Lot, CheckLinesWithoutFiles)
{
    const tool_run r = tool({"check", "--limits", LIMITS, LOT + "/m01_good.bin",
                             LOT + "/m09_old.bin", LOT + "/m11_af_corrupt.bin"});
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], LOT + "/m01_good.bin: pass");
    EXPECT_EQ(lines[1], LOT + "/m09_old.bin: fail: module_info.date 2023-12-31 "
                              "(2024-01-01..2025-12-31)");
    EXPECT_EQ(lines[2], LOT + "/m11_af_corrupt.bin: fail: published fail, error mask 0x04; "
                              "auto_focus.macro_above_infinity not decoded (macro above "
                              "infinity); auto_focus.stroke not decoded (300..600)");
}

// A missing file, an empty folder and a file that cannot be read, amid good dumps: each
// is one line on stderr and one error row, the others still run, the exit status is 2.
TEST_F(Lot, InputErrorsAmidTheLot)
{
    fs::create_directory(dir_ / "empty");
    fs::create_directory(dir_ / "locked");
    fs::copy_file(sample("valid"), dir_ / "locked" / "unreadable.bin");
    fs::permissions(dir_ / "locked" / "unreadable.bin", fs::perms::none);
    const bool root_reads_anyway = std::ifstream(dir_ / "locked" / "unreadable.bin").good();
    const tool_run r = tool({"inspect", "--csv", "lot.csv", "--jsonl", "lot.jsonl", sample("valid"),
                             "missing.bin", "empty", "locked", sample("corrupt_wb")});
    EXPECT_EQ(r.status, 2);
    std::string expected_err = "zorbel-otp: missing.bin: no such file\n"
                               "zorbel-otp: empty: no dumps in the folder\n";
    if (!root_reads_anyway) {
        expected_err += "zorbel-otp: locked/unreadable.bin: cannot read: Permission denied\n";
    }
    EXPECT_EQ(r.err, expected_err);
    EXPECT_EQ(lines_of(r.out)[0], root_reads_anyway
                                      ? "Lot: 5 dumps, 2 good, 1 failed, 2 input errors"
                                      : "Lot: 5 dumps, 1 good, 1 failed, 3 input errors");

    const std::vector<std::string> rows = lines_of(slurp(dir_ / "lot.csv"), "\r\n");
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[2],
              "missing.bin" + std::string(CSV_COLUMNS - 1, ',') + "missing.bin: no such file");
    EXPECT_EQ(rows[3],
              "empty" + std::string(CSV_COLUMNS - 1, ',') + "empty: no dumps in the folder");
    EXPECT_EQ(fields_of(rows[5])[VERDICT_FIRST_COLUMN + 1], "corrupt");

    const std::vector<std::string> lines = lines_of(slurp(dir_ / "lot.jsonl"));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(json::parse(lines[1]),
              json::parse(R"({"dump":"missing.bin","input_error":"missing.bin: no such file"})"));
    const json corrupt = json::parse(lines[4]);
    EXPECT_EQ(corrupt["dump"], sample("corrupt_wb"));
    EXPECT_EQ(corrupt["published"], "fail");
    EXPECT_EQ(corrupt["blocks"][1]["verdict"], "corrupt");
    EXPECT_FALSE(corrupt.contains("limits"));
}

// Folders are walked depth first, each folder's entries sorted; "-" reads paths from
// standard input, one a line.
TEST_F(Lot, FoldersInSortedOrderAndPathsFromStdin)
{
    for (const char *rel :
         {"lot/b/x.bin", "lot/a/z.bin", "lot/a/c/y.bin", "lot/a-b.bin", "lot/a,b.bin"}) {
        fs::create_directories((dir_ / rel).parent_path());
        fs::copy_file(sample("valid"), dir_ / rel);
    }
    std::ofstream(dir_ / "list.txt") << "lot/b/x.bin\n\nlot/a\n";
    const tool_run r =
        tool({"inspect", "--csv", "lot.csv", "lot", "-"}, (dir_ / "list.txt").string());
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> paths;
    for (const std::string &row : lines_of(slurp(dir_ / "lot.csv"), "\r\n")) {
        paths.push_back(fields_of(row)[0]);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"path", "lot/a/c/y.bin", "lot/a/z.bin",
                                               "lot/a,b.bin", "lot/a-b.bin", "lot/b/x.bin",
                                               "lot/b/x.bin", "lot/a/c/y.bin", "lot/a/z.bin"}));
    EXPECT_NE(slurp(dir_ / "lot.csv").find("\r\n\"lot/a,b.bin\",4954,"), std::string::npos);
}

// Rows of runs that keep only the logged formats must be the rows of runs that keep
// every line's text: the same dumps with full JSON lines (which carry the log) give the
// same CSV.
TEST_F(Lot, RowsFromFormatsMatchTheDescribedRuns)
{
    const std::vector<std::string> dumps = {sample("valid"), sample("erased"), sample("corrupt_wb"),
                                            sample("short"), LOT + "/m11_af_corrupt.bin"};
    std::vector<std::string> lean = {"inspect", "--csv", "lean.csv"};
    std::vector<std::string> described = {"inspect", "--csv",   "described.csv",
                                          "--jsonl", "x.jsonl", "--jsonl-full"};
    lean.insert(lean.end(), dumps.begin(), dumps.end());
    described.insert(described.end(), dumps.begin(), dumps.end());
    ASSERT_EQ(tool(lean).status, 1);
    ASSERT_EQ(tool(described).status, 1);
    const std::string rows = slurp(dir_ / "lean.csv");
    EXPECT_EQ(rows, slurp(dir_ / "described.csv"));
    const std::vector<std::string> short_row = fields_of(lines_of(rows, "\r\n")[4]);
    EXPECT_EQ(std::vector<std::string>(short_row.begin() + VERDICT_FIRST_COLUMN,
                                       short_row.begin() + VERDICT_FIRST_COLUMN + 8),
              (std::vector<std::string>{"valid", "valid", "valid", "valid", "not in the dump",
                                        "not in the dump", "0x28", "fail"}));
}

// The JSON document carries the lot's summary beside its runs.
TEST_F(Lot, JsonDocumentSummary)
{
    const tool_run r = tool({"inspect", "--json", sample("valid"), sample("corrupt_wb"),
                             sample("erased"), "missing.bin"});
    EXPECT_EQ(r.status, 2);
    const json doc = json::parse(r.out);
    EXPECT_EQ(doc["dumps"].size(), 3u);
    EXPECT_EQ(doc["input_errors"],
              json::parse(R"([{"dump":"missing.bin","input_error":"missing.bin: no such file"}])"));
    EXPECT_EQ(doc["summary"], json::parse(R"({"dumps":4,"input_errors":1,"failed":2,
        "published":{"fail":2,"ok":1},
        "failing_blocks":{"module_info":1,"white_balance":2,"lens_shading":1,"auto_focus":1,
                          "pdaf":1,"dual_camera":1},
        "module_ids":{"0x11":2,"not decoded":1},"lens_ids":{"0x22":2,"not decoded":1}})"));
}

// An erased dump breaks every rule as not decoded or not valid: its broken rules' field
// is longer than the room a row's writer keeps for a value, so the row is handed over in
// parts. The row keeps every column, and the field every rule's text, as its JSON line
// gives them; the next row starts where it ended.
TEST_F(Lot, RowLongerThanItsBuffer)
{
    ASSERT_EQ(tool({"check", "--limits", LIMITS, "--csv", "lot.csv", "--jsonl", "lot.jsonl",
                    sample("erased"), sample("valid")})
                  .status,
              1);
    const std::vector<std::string> rows = lines_of(slurp(dir_ / "lot.csv"), "\r\n");
    const std::vector<std::string> lines = lines_of(slurp(dir_ / "lot.jsonl"));
    ASSERT_EQ(rows.size(), 3u);
    ASSERT_EQ(lines.size(), 2u);
    const json erased_line = json::parse(lines[0]);
    std::string texts;
    for (const json &b : erased_line["limits"]["broken_rules"]) {
        texts += (texts.empty() ? "" : "; ") + b["text"].get<std::string>();
    }
    EXPECT_GT(texts.size(), 1024u);
    const std::vector<std::string> erased = fields_of(rows[1]);
    ASSERT_EQ(erased.size(), CSV_COLUMNS);
    EXPECT_EQ(erased[BROKEN_RULES_COLUMN], texts);
    EXPECT_EQ(erased[1], "4954");
    EXPECT_EQ(std::vector<std::string>(erased.begin() + VERDICT_FIRST_COLUMN,
                                       erased.begin() + VERDICT_FIRST_COLUMN + 9),
              (std::vector<std::string>{"empty", "empty", "empty", "empty", "empty", "empty",
                                        "0x3f", "fail", "fail"}));
    EXPECT_EQ(rows[2].rfind(sample("valid") + ",4954,0x11,", 0), 0u);
}

// A JSON line carries the values, verdicts, limits and device state; the log and the
// cells only with --jsonl-full. The broken rules' values and limits are numbers.
TEST_F(Lot, JsonLinesCarryTheLogAndCellsOnlyWhenAsked)
{
    const std::vector<std::string> dumps = {LOT + "/m05_af_short.bin", LOT + "/m08_other_lens.bin",
                                            LOT + "/m07_lsc_tilted.bin"};
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "full" : "plain");
        std::vector<std::string> args = {"check", "--limits", LIMITS, "--jsonl", "lot.jsonl"};
        if (full) {
            args.emplace_back("--jsonl-full");
        }
        args.insert(args.end(), dumps.begin(), dumps.end());
        ASSERT_EQ(tool(args).status, 1);
        const std::vector<std::string> lines = lines_of(slurp(dir_ / "lot.jsonl"));
        ASSERT_EQ(lines.size(), 3u);
        const json short_af = json::parse(lines[0]);
        EXPECT_EQ(short_af["auto_focus"]["stroke"], 260);
        EXPECT_EQ(short_af["blocks"][3]["verdict"], "valid");
        EXPECT_EQ(short_af["status"][STATUS], "ok");
        EXPECT_EQ(short_af["export"]["written_by_this_run"], true);
        EXPECT_EQ(short_af["limits"], json::parse(R"j({"verdict": "fail", "broken_rules": [
            {"rule": "auto_focus.stroke", "value": 260, "limit": {"min": 300, "max": 600},
             "text": "auto_focus.stroke 260 (300..600)"}]})j"));
        EXPECT_EQ(json::parse(lines[1])["limits"]["broken_rules"][0],
                  json::parse(R"j({"rule": "module_info.lens_id", "value": 35,
                                  "limit": {"one_of": [34]},
                                  "text": "module_info.lens_id 0x23 (one of 0x22)"})j"));
        // 12.5 %: the columns of a gradient from 3000 to 3400, 400 apart around 3200.
        EXPECT_EQ(json::parse(lines[2])["limits"]["broken_rules"][1]["value"], 12.5);
        EXPECT_EQ(short_af.contains("log"), full);
        EXPECT_EQ(short_af["lens_shading"]["r"].contains("cells"), full);
        EXPECT_EQ(short_af["lens_shading"]["r"]["max"], 3400);
        EXPECT_EQ(short_af["pdaf"]["pdccc"].contains("coefficients"), full);
    }
}

// A broken rule's value of each kind, as its JSON line writes it: a whole number, a
// number, a text, two named whole numbers (the fields' names), two named numbers, and
// null for a rule on a block not decoded.
TEST_F(Lot, BrokenRuleValueOfEachKindInJson)
{
    struct value_case {
        const char *dump;
        const char *rule;
        const char *value;
    };
    const std::vector<value_case> cases = {
        {"m08_other_lens", "module_info.lens_id", "35"},
        {"m04_wb_drift", "white_balance.r_gr_golden", "7.155326650710858"},
        {"m12_no_dual_camera", "dual_camera.required", "\"empty\""},
        {"m06_af_reversed", "auto_focus.macro_above_infinity", R"({"infinity":600,"macro":500})"},
        {"m10_pdaf_hot", "pdaf.gain", R"({"max":900.0,"min":400.0})"},
        {"m11_af_corrupt", "auto_focus.stroke", "null"},
    };
    std::vector<std::string> args = {"check", "--limits", LIMITS, "--jsonl", "lot.jsonl"};
    for (const value_case &c : cases) {
        args.push_back(LOT + "/" + c.dump + ".bin");
    }
    ASSERT_EQ(tool(args).status, 1);
    const std::vector<std::string> lines = lines_of(slurp(dir_ / "lot.jsonl"));
    ASSERT_EQ(lines.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].dump);
        const json line = json::parse(lines[i]);
        std::string value = "(rule not broken)";
        for (const json &b : line["limits"]["broken_rules"]) {
            if (b["rule"] == cases[i].rule) {
                value = b["value"].dump();
            }
        }
        EXPECT_EQ(value, cases[i].value);
    }
}

// A file name that is not UTF-8 still gets its JSON line and its CSV row, its stray
// byte replaced; a name in UTF-8 beyond ASCII stays as it is.
TEST_F(Lot, RowsOfANameThatIsNotUtf8)
{
    fs::create_directory(dir_ / "lot");
    fs::copy_file(sample("valid"), dir_ / "lot" / "m\xff.bin");
    fs::copy_file(sample("valid"), dir_ / "lot" / "m\xc3\xa9.bin");
    const tool_run r = tool({"inspect", "--jsonl", "lot.jsonl", "--csv", "lot.csv", "lot"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = lines_of(slurp(dir_ / "lot.jsonl"));
    ASSERT_EQ(lines.size(), 2u);
    // Escaped as in the inspect document: each byte that is not UTF-8 as \xHH.
    EXPECT_EQ(json::parse(lines[0])["dump"], "lot/m\xc3\xa9.bin");
    EXPECT_EQ(json::parse(lines[1])["dump"], "lot/m\\xff.bin");
    const std::vector<std::string> rows = lines_of(slurp(dir_ / "lot.csv"), "\r\n");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(fields_of(rows[1])[0], "lot/m\xc3\xa9.bin");
    EXPECT_EQ(fields_of(rows[2])[0], "lot/m\\xff.bin");
}

// A text cell that a spreadsheet would take for a formula (a path from a list, the reason
// of its input error) begins with an apostrophe; a number cell never does, a negative
// one included.
TEST_F(Lot, TextCellsNeverFormulas)
{
    const std::string valid = slurp(sample("valid"));
    std::ofstream(dir_ / "negative.json")
        << "{\"base\": \"" << ZORBEL_SAMPLE_SOURCE_DIR << "/valid.json\", "
        << R"("auto_focus": {"infinity": -20}})";
    ASSERT_EQ(tool({"build", "negative.json", "-o", "negative.bin"}).status, 0);
    struct cell_case {
        std::string name;
        std::string cell; // the path's cell as the row holds it
    };
    const std::vector<cell_case> cases = {
        {"=HYPERLINK(\"evil\",\"y\").bin", "\"'=HYPERLINK(\"\"evil\"\",\"\"y\"\").bin\""},
        {"+1.bin", "'+1.bin"},
        {"-1.bin", "'-1.bin"},
        {"@SUM(A1).bin", "'@SUM(A1).bin"},
        {"\tt.bin", "'\tt.bin"},
        {"\rr.bin", "\"'\rr.bin\""},
        {"a=1.bin", "a=1.bin"},
    };
    std::string list;
    for (const cell_case &c : cases) {
        fs::copy_file(dir_ / "negative.bin", dir_ / c.name);
        list += c.name + '\0';
    }
    list += std::string("=missing.bin") + '\0';
    std::ofstream(dir_ / "list") << list;
    const tool_run r = tool({"inspect", "-0", "--csv", "lot.csv", "-"}, (dir_ / "list").string());
    EXPECT_EQ(r.status, 2) << r.err;
    const std::string csv = slurp(dir_ / "lot.csv");
    const std::vector<std::string> rows = lines_of(csv, "\r\n");
    ASSERT_EQ(rows.size(), cases.size() + 2);
    const std::vector<std::string> header = fields_of(rows[0]);
    const auto column = [&](const std::string &name) {
        return static_cast<size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(rows[i + 1].substr(0, cases[i].cell.size() + 1), cases[i].cell + ",");
        const std::vector<std::string> fields = fields_of(rows[i + 1]);
        EXPECT_EQ(fields.at(column("auto_focus.infinity")), "-20");
        EXPECT_EQ(fields.at(column("published")), "ok");
    }
    const std::vector<std::string> missing = fields_of(rows.back());
    EXPECT_EQ(missing.front(), "'=missing.bin");
    EXPECT_EQ(missing.back(), "'=missing.bin: no such file");
}

struct status_case {
    const char *name;
    std::vector<std::string> args;
    int status;
};

TEST_F(Lot, ExitStatuses)
{
    const std::vector<status_case> cases = {
        {"AllOk", {"inspect", "--csv", "x.csv", sample("valid"), LOT + "/m02_good.bin"}, 0},
        {"OneFailed", {"inspect", "--csv", "x.csv", sample("valid"), sample("erased")}, 1},
        {"InputErrorOutranksFailed",
         {"inspect", "--csv", "x.csv", sample("erased"), "missing.bin"},
         2},
        {"LimitsKept", {"check", "--limits", LIMITS, LOT + "/m01_good.bin"}, 0},
        {"LimitBroken", {"check", "--limits", LIMITS, LOT + "/m05_af_short.bin"}, 1},
        {"CheckInputError", {"check", "--limits", LIMITS, "missing.bin"}, 2},
    };
    for (const status_case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tool(c.args).status, c.status);
    }
}

struct limits_error_case {
    const char *name;
    const char *content; // null: no file
    std::string message;
};

TEST_F(Lot, LimitsFileErrorsNameTheKey)
{
    const std::vector<limits_error_case> cases = {
        {"Missing", nullptr, "zorbel-otp: limits.json: no such file\n"},
        {"NotJson", "{\"pdaf\": ",
         "zorbel-otp: limits.json: not JSON: [json.exception.parse_error.101] parse error at "
         "line 1, column 10: syntax error while parsing value - unexpected end of input; "
         "expected '[', '{', or a literal\n"},
        {"NotAnObject", "[]", "zorbel-otp: limits.json: expected an object\n"},
        {"UnknownTopKey", R"({"autofocus": {}})",
         "zorbel-otp: limits.json: autofocus: unknown key\n"},
        {"UnknownNestedKey", R"({"auto_focus": {"stroke": {"min": 1, "maxi": 2}}})",
         "zorbel-otp: limits.json: auto_focus.stroke.maxi: unknown key\n"},
        {"UnknownChannel", R"({"lens_shading": {"corner_to_centre": {"g": {"min": 1}}}})",
         "zorbel-otp: limits.json: lens_shading.corner_to_centre.g: unknown key\n"},
        {"NotANumber", R"({"white_balance": {"golden_percent": "5"}})",
         "zorbel-otp: limits.json: white_balance.golden_percent: expected a number\n"},
        {"NegativePercent", R"({"lens_shading": {"left_right_percent": -1}})",
         "zorbel-otp: limits.json: lens_shading.left_right_percent: expected a number of at "
         "least 0\n"},
        {"MinAboveMax", R"({"pdaf": {"gain": {"min": 900, "max": 800}}})",
         "zorbel-otp: limits.json: pdaf.gain: min above max\n"},
        {"EmptyRange", R"({"auto_focus": {"stroke": {}}})",
         "zorbel-otp: limits.json: auto_focus.stroke: expected min, max or both\n"},
        {"BadDate", R"({"module_info": {"date": {"first": "2024-1-01"}}})",
         "zorbel-otp: limits.json: module_info.date.first: expected a date YYYY-MM-DD\n"},
        {"IdOutOfRange", R"({"module_info": {"lens_ids": [34, 256]}})",
         "zorbel-otp: limits.json: module_info.lens_ids[1]: expected a whole number 0..255 or a "
         "text \"0x00\"..\"0xff\"\n"},
        {"NotABoolean", R"({"auto_focus": {"macro_above_infinity": 1}})",
         "zorbel-otp: limits.json: auto_focus.macro_above_infinity: expected true or false\n"},
    };
    for (const limits_error_case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir_ / "limits.json");
        if (c.content != nullptr) {
            std::ofstream(dir_ / "limits.json") << c.content;
        }
        const tool_run r = tool({"check", "--limits", "limits.json", sample("valid")});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.out, "");
        // Nothing ran: no device folder was made.
        EXPECT_FALSE(fs::exists(dir_ / "zorbel-device"));
    }
}

} // namespace

// A lot's runs leave the device's property files as the device would keep them after
// the last run, whatever the outputs (CSV, JSON lines, the document, the reports with
// the log): the value property keeps the mask of the last failing run.
TEST_F(Lot, DeviceFilesAfterTheLotAreThoseOfItsLastRun)
{
    struct device_case {
        const char *name;
        std::vector<std::string> dumps;
        const char *status;
        const char *value;
    };
    const device_case CASES[] = {
        {"FailThenOk", {sample("erased"), sample("valid")}, "ok", "63"},
        {"OkThenFail", {sample("valid"), sample("corrupt_wb")}, "fail", "2"},
        {"FailThenFail", {sample("erased"), sample("corrupt_wb")}, "fail", "2"},
    };
    const fs::path properties = dir_ / "zorbel-device" / "data" / "property";
    const std::vector<std::vector<std::string>> outputs = {
        {"--csv", "lot.out"}, {"--jsonl", "lot.out"}, {"--json"}, {"--log"}};
    for (const device_case &c : CASES) {
        for (const std::vector<std::string> &output : outputs) {
            SCOPED_TRACE(std::string(c.name) + " " + output[0]);
            fs::remove_all(dir_ / "zorbel-device");
            std::vector<std::string> args = {"inspect", "--quiet", "--device-root",
                                             "zorbel-device"};
            args.insert(args.end(), output.begin(), output.end());
            args.insert(args.end(), c.dumps.begin(), c.dumps.end());
            const tool_run r = tool(args);
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_EQ(slurp(properties / STATUS), c.status);
            EXPECT_EQ(slurp(properties / STATUS_VALUE), c.value);
        }
    }
}
