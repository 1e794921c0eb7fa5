// check's rules one by one: each module of a small lot differs from the valid module in
// one visible way and breaks exactly the rules that way concerns, with the value that
// broke them; dates that cannot be; the limits file's own errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tool_runner.h"

namespace {

using nlohmann::json;
using namespace tool_runner;

// Drives the tool's check command against small limits files and compares its exit status, text
// and JSON with hand-worked expectations. A rule case is a set of changes to the valid module's
// description: the fixture writes them as a new description, has build turn it into a dump, and
// check then judges the dumps in a single run. Results are matched to cases by position, so dumps
// must be passed in the order in which they are expected back. Exit status 1 means a module
// failed, and 2 means the limits file itself was refused.
const std::string VALID_DESCRIPTION = std::string(ZORBEL_SAMPLE_SOURCE_DIR) + "/valid.json";

// Every rule the valid module keeps, tight enough that each case below breaks its own.
const char RULES[] = R"({
  "module_info": {"vcm_ids": [51], "ois_vendor_ids": [68],
                  "date": {"first": "2024-01-01", "last": "2025-12-31"}},
  "white_balance": {"golden_gb_gr_percent": 1, "r_gr": {"min": 0.5, "max": 0.6},
                    "b_gb": {"min": 0.55, "max": 0.7}, "gr_over_gb": {"min": 0.95, "max": 1.05}},
  "pdaf": {"versions": [1], "map_size": {"width": 17, "height": 13},
           "pdccc_q_formats": [10], "pdccc_size": {"width": 8, "height": 6}},
  "dual_camera": {"required": true}
})";

// One module of the lot. The name is also the stem of its .json and .bin files, so it must be
// unique: a second case of the same name would overwrite the first dump before check reads it.
struct rule_case {
    const char *name;
    // Written without the outer braces, because dump_of pastes the text in after the base member;
    // an empty text leaves the valid module as it is.
    const char *changes; // members of the description on top of the valid module's
    // The full texts in the order check reports them, as GreenOff shows with the golden rule
    // before gr_over_gb. An empty list means the module must pass.
    std::vector<std::string> broken;
};

// The valid module: module id 0x11, lens 0x22, VCM 0x33, OIS vendor 0x44, made
// 2024-05-17; ratios stored as round(r x 1023): R/Gr 563, B/Gb 634, Gb/Gr 1023, golden
// Gb/Gr 1020; PDAF version 1, maps 17x13, PDCCC Q10, 8x6.
const std::vector<rule_case> CASES = {
    {"Valid", "", {}},
    {"OtherVcm", R"("module_info": {"vcm_id": 52})", {"module_info.vcm_id 0x34 (one of 0x33)"}},
    {"OtherOisVendor",
     R"("module_info": {"ois_vendor_id": 0})",
     {"module_info.ois_vendor_id 0x00 (one of 0x44)"}},
    // 665 / 1023 = 0.6500489
    {"RedAboveRange",
     R"("white_balance": {"r_gr": 0.65})",
     {"white_balance.r_gr 0.650049 (0.5..0.6)"}},
    // 511.5 rounds to 512: 512 / 1023 = 0.5004888
    {"BlueBelowRange",
     R"("white_balance": {"b_gb": 0.5})",
     {"white_balance.b_gb 0.500489 (0.55..0.7)"}},
    // Gb/Gr 900 / 1023: Gr/Gb 1023 / 900 = 1.136667; against the golden 1020, 900 / 1020 is
    // 11.7647 % under.
    {"GreenOff",
     R"("white_balance": {"gb_gr": {"raw": 900}})",
     {"white_balance.gb_gr_golden 11.7647% (at most 1%)",
      "white_balance.gr_over_gb 1.136667 (0.95..1.05)"}},
    // A stored Gb/Gr of 0: Gr/Gb is +infinity, the golden ratio 100 % off.
    {"GreenZero",
     R"("white_balance": {"gb_gr": {"raw": 0}})",
     {"white_balance.gb_gr_golden 100% (at most 1%)", "white_balance.gr_over_gb inf (0.95..1.05)"}},
    {"PdafVersion", R"("pdaf": {"version": 2})", {"pdaf.version 2 (one of 1)"}},
    {"PdafMapWidth", R"("pdaf": {"map_width": 16})", {"pdaf.map_size 16x13 (17x13)"}},
    {"PdafMapHeight", R"("pdaf": {"map_height": 221})", {"pdaf.map_size 17x221 (17x13)"}},
    {"PdcccQFormat",
     R"("pdaf": {"pdccc": {"q_format": 12}})",
     {"pdaf.pdccc.q_format 12 (one of 10)"}},
    {"PdcccSize", R"("pdaf": {"pdccc": {"height": 5}})", {"pdaf.pdccc_size 8x5 (8x6)"}},
    // An empty dual-camera block: the module publishes fail too.
    {"NoDualCamera", R"("dual_camera": {"flag": 0})", {"dual_camera.required empty (valid)"}},
    {"LeapDay", R"("module_info": {"year": 24, "month": 2, "day": 29})", {}},
    {"NoLeapDay",
     R"("module_info": {"year": 25, "month": 2, "day": 29})",
     {"module_info.date 2025-02-29, no such date (2024-01-01..2025-12-31)"}},
    {"FebruaryThirtieth",
     R"("module_info": {"year": 25, "month": 2, "day": 30})",
     {"module_info.date 2025-02-30, no such date (2024-01-01..2025-12-31)"}},
    {"AprilThirtyFirst",
     R"("module_info": {"year": 24, "month": 4, "day": 31})",
     {"module_info.date 2024-04-31, no such date (2024-01-01..2025-12-31)"}},
    {"MonthAndDayZero",
     R"("module_info": {"year": 25, "month": 0, "day": 0})",
     {"module_info.date 2025-00-00, no such date (2024-01-01..2025-12-31)"}},
    {"MonthThirteen",
     R"("module_info": {"year": 25, "month": 13, "day": 1})",
     {"module_info.date 2025-13-01, no such date (2024-01-01..2025-12-31)"}},
    {"DayThirtyTwo",
     R"("module_info": {"year": 24, "month": 1, "day": 32})",
     {"module_info.date 2024-01-32, no such date (2024-01-01..2025-12-31)"}},
};

// Adds dump building to the temporary-folder fixture. Files are written under dir_ but handed to
// the tool by bare name, so the tests rely on the tool running in that folder.
class Limits : public tool_folder_test {
  protected:
    // The case's dump, built from the valid module's description and its changes.
    std::string dump_of(const rule_case &c)
    {
        const std::string description = std::string(c.name) + ".json";
        // A std::string rather than the bare pointer, so that it can be tested for emptiness and
        // joined to the comma below.
        const std::string changes = c.changes;
        // The comma goes in only when there are changes, since JSON allows none before the closing
        // brace. PdafVersion, for example, yields a base member followed by "pdaf": {"version":
        // 2}. The temporary stream closes at the end of the statement, so the file is complete
        // before build reads it.
        std::ofstream(dir_ / description) << "{\"base\": \"" << VALID_DESCRIPTION << "\""
                                          << (changes.empty() ? "" : ", " + changes) << "}";
        std::string dump = std::string(c.name) + ".bin";
        // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function that
        // has a return value. After a failed build the name is still returned and the case name is
        // in the report.
        EXPECT_EQ(tool({"build", description, "-o", dump}).status, 0) << c.name;
        return dump;
    }
};

// Checks the whole table in one run, which also shows that one module's broken rules do not leak
// into the next one's result.
TEST_F(Limits, EachRuleBreaksOnItsOwnChange)
{
    std::ofstream(dir_ / "limits.json") << RULES;
    std::vector<std::string> args = {"check", "--limits", "limits.json", "--jsonl", "lot.jsonl"};
    for (const rule_case &c : CASES) {
        // Argument order is table order; the second loop depends on it to pair each output line
        // with its case.
        args.push_back(dump_of(c));
    }
    const tool_run r = tool(args);
    // One failing module is enough for status 1, even though Valid and the LeapDay module pass.
    EXPECT_EQ(r.status, 1) << r.err;
    std::ifstream lines(dir_ / "lot.jsonl");
    for (const rule_case &c : CASES) {
        SCOPED_TRACE(c.name);
        std::string line;
        // Stops the test if the output has fewer lines than there are cases, before an empty line
        // reaches the parser.
        ASSERT_TRUE(std::getline(lines, line));
        const json doc = json::parse(line);
        std::vector<std::string> broken;
        for (const json &b : doc["limits"]["broken_rules"]) {
            broken.push_back(b["text"]);
        }
        // Compares the whole list, so an additional broken rule fails the case just as a missing
        // one does.
        EXPECT_EQ(broken, c.broken);
        EXPECT_EQ(doc["limits"]["verdict"], c.broken.empty() ? "pass" : "fail");
    }
}

// The values and limits of the new kinds of rule in JSON: sizes as objects, an infinite
// ratio as its text, a block's verdict.
TEST_F(Limits, BrokenRulesInJson)
{
    std::ofstream(dir_ / "limits.json") << RULES;
    std::vector<std::string> args = {"check", "--limits", "limits.json", "--jsonl", "lot.jsonl"};
    // The order here fixes the order of the expected array. GreenZero breaks two rules, so four
    // dumps give five entries.
    for (const char *name : {"PdafMapWidth", "GreenZero", "NoDualCamera", "FebruaryThirtieth"}) {
        // The name is wrapped in a std::string because comparing two char pointers would compare
        // addresses, not text.
        const auto c = std::find_if(CASES.begin(), CASES.end(), [&](const rule_case &k) {
            return std::string(k.name) == name;
        });
        // Must stop here if the name is not in the table, as the iterator is dereferenced next.
        ASSERT_NE(c, CASES.end()) << name;
        args.push_back(dump_of(*c));
    }
    ASSERT_EQ(tool(args).status, 1);
    std::ifstream lines(dir_ / "lot.jsonl");
    std::vector<json> rules;
    for (std::string line; std::getline(lines, line);) {
        json doc = json::parse(line);
        for (json &b : doc["limits"]["broken_rules"]) {
            // The texts are already compared in the test above; removing them leaves rule, value
            // and limit for this one.
            b.erase("text");
            rules.push_back(b);
        }
    }
    // The vector becomes a JSON array, so entry order counts but the order of keys within an entry
    // does not. The infinite ratio is a string because JSON has no number for infinity.
    EXPECT_EQ(json(rules), json::parse(R"([
        {"rule": "pdaf.map_size", "value": {"width": 16, "height": 13},
         "limit": {"width": 17, "height": 13}},
        {"rule": "white_balance.gb_gr_golden", "value": 100.0, "limit": {"at_most": 1.0}},
        {"rule": "white_balance.gr_over_gb", "value": "inf", "limit": {"min": 0.95, "max": 1.05}},
        {"rule": "dual_camera.required", "value": "empty", "limit": {"valid": true}},
        {"rule": "module_info.date", "value": "2025-02-30",
         "limit": {"first": "2024-01-01", "last": "2025-12-31"}}])"));
}

// A rule on a block that is not valid breaks as not decoded; a block that must be valid
// breaks with its verdict.
TEST_F(Limits, RulesOnABlockNotDecoded)
{
    // r_gr has only a maximum here, which the output words as "at most 1" instead of a range. The
    // pdaf block carries two rules, and both must be reported for the same undecoded block.
    std::ofstream(dir_ / "limits.json") << R"({"pdaf": {"versions": [1], "required": true},
                                              "white_balance": {"r_gr": {"max": 1}}})";
    const tool_run r = tool({"check", "--limits", "limits.json", sample("erased")});
    EXPECT_EQ(r.status, 1);
    // Only the first output line is compared. The published failure comes first, then the limits,
    // with white_balance ahead of pdaf although the limits file names them the other way round.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
              sample("erased") + ": fail: published fail, error mask 0x3f; white_balance.r_gr not "
                                 "decoded (at most 1); pdaf.version not decoded (one of 1); "
                                 "pdaf.required empty (valid)");
}

// The ids in the limits file as the reports print them, "0x" and hex digits of either
// case, or in decimal, mixed in one list: the valid module's VCM 0x33 and OIS vendor 0x44.
TEST_F(Limits, IdsAsTheReportsPrintThem)
{
    struct id_case {
        const char *name;
        const char *ids; // the VCM ids allowed
        const char *line;
    };
    const std::vector<id_case> cases = {
        {"Hex", R"(["0x33"])", ": pass\n"},
        {"HexLeadingZeros", R"(["0x0033"])", ": pass\n"},
        {"HexCapitalDigits", R"(["0x3A", "0x33"])", ": pass\n"},
        {"HexAndDecimal", R"([1, "0x33", 52])", ": pass\n"},
        {"Decimal", "[51]", ": pass\n"},
        {"HexOther", R"(["0x3a", "0x34"])", ": fail: module_info.vcm_id 0x33 (one of 0x3a 0x34)\n"},
    };
    const std::string dump = sample("valid");
    for (const id_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(dir_ / "limits.json")
            << R"({"module_info": {"vcm_ids": )" << c.ids << R"(, "ois_vendor_ids": ["0x44"]}})";
        const tool_run r = tool({"check", "--limits", "limits.json", dump});
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), dump + c.line);
    }
}

// A complete limits file and the complaint it must cause. The message leaves out the program and
// file name prefix and the final newline, which the test adds.
struct limits_error_case {
    const char *name;
    const char *content;
    std::string message;
};

TEST_F(Limits, FileErrorsNameTheKey)
{
    const std::vector<limits_error_case> cases = {
        {"NoSuchDay", R"({"module_info": {"date": {"first": "2024-02-30"}}})",
         "module_info.date.first: no such date: 2024-02-30"},
        {"NotALeapYear", R"({"module_info": {"date": {"last": "2023-02-29"}}})",
         "module_info.date.last: no such date: 2023-02-29"},
        {"DayZero", R"({"module_info": {"date": {"first": "2024-01-00"}}})",
         "module_info.date.first: no such date: 2024-01-00"},
        {"Month13", R"({"module_info": {"date": {"first": "2024-13-01"}}})",
         "module_info.date.first: no such date: 2024-13-01"},
        {"DateNotAText", R"({"module_info": {"date": {"first": 20240101}}})",
         "module_info.date.first: expected a date YYYY-MM-DD"},
        {"FirstAfterLast",
         R"({"module_info": {"date": {"first": "2025-01-01", "last": "2024-12-31"}}})",
         "module_info.date: first after last"},
        {"NoDates", R"({"module_info": {"date": {}}})",
         "module_info.date: expected first, last or both"},
        {"VcmIdsNotAList", R"({"module_info": {"vcm_ids": 51}})",
         "module_info.vcm_ids: expected a list of whole numbers"},
        {"VersionOutOfRange", R"({"pdaf": {"versions": [1, 65536]}})",
         "pdaf.versions[1]: expected a whole number 0..65535"},
        {"OisVendorOutOfRange", R"({"module_info": {"ois_vendor_ids": [-1]}})",
         "module_info.ois_vendor_ids[0]: expected a whole number 0..255 or a text "
         "\"0x00\"..\"0xff\""},
        // An id's hex text is "0x" and hex digits, no more, no less, within the id's byte.
        {"IdHexCapitalX", R"({"module_info": {"lens_ids": ["0X22"]}})",
         "module_info.lens_ids[0]: expected a whole number 0..255 or a text \"0x00\"..\"0xff\""},
        {"IdHexPastAByte", R"({"module_info": {"lens_ids": [34, "0x100"]}})",
         "module_info.lens_ids[1]: expected a whole number 0..255 or a text \"0x00\"..\"0xff\""},
        {"IdHexNoDigits", R"({"module_info": {"module_ids": ["0x"]}})",
         "module_info.module_ids[0]: expected a whole number 0..255 or a text "
         "\"0x00\"..\"0xff\""},
        {"IdHexNotADigit", R"({"module_info": {"vcm_ids": ["0x3g"]}})",
         "module_info.vcm_ids[0]: expected a whole number 0..255 or a text \"0x00\"..\"0xff\""},
        {"IdHexWithSpace", R"({"module_info": {"vcm_ids": [" 0x33"]}})",
         "module_info.vcm_ids[0]: expected a whole number 0..255 or a text \"0x00\"..\"0xff\""},
        {"IdDecimalText", R"({"module_info": {"vcm_ids": ["51"]}})",
         "module_info.vcm_ids[0]: expected a whole number 0..255 or a text \"0x00\"..\"0xff\""},
        // A version is printed in decimal, and written so.
        {"VersionHexText", R"({"pdaf": {"versions": ["0x1"]}})",
         "pdaf.versions[0]: expected a whole number 0..65535"},
        {"SizeWithoutHeight", R"({"pdaf": {"map_size": {"width": 17}}})",
         "pdaf.map_size: expected width and height"},
        {"SizeNotWhole", R"({"pdaf": {"pdccc_size": {"width": 8.5, "height": 6}}})",
         "pdaf.pdccc_size.width: expected a whole number 0..65535"},
        {"SizeUnknownKey", R"({"pdaf": {"map_size": {"width": 17, "height": 13, "depth": 1}}})",
         "pdaf.map_size.depth: unknown key"},
        {"RangeNotAnObject", R"({"white_balance": {"r_gr": 0.55}})",
         "white_balance.r_gr: expected an object"},
        {"RangeReversed", R"({"white_balance": {"gr_over_gb": {"min": 1.1, "max": 0.9}}})",
         "white_balance.gr_over_gb: min above max"},
        {"GoldenNotANumber", R"({"white_balance": {"golden_gb_gr_percent": true}})",
         "white_balance.golden_gb_gr_percent: expected a number"},
        {"RequiredNotABoolean", R"({"dual_camera": {"required": "yes"}})",
         "dual_camera.required: expected true or false"},
        {"UnknownKeyOfABlock", R"({"dual_camera": {"requird": true}})",
         "dual_camera.requird: unknown key"},
        // A right-to-left override would turn the rest of the line around.
        {"UnknownKeyWithAnOverride", R"({"dual_camera": {"re\u202equired": true}})",
         "dual_camera.re\\u202equired: unknown key"},
    };
    for (const limits_error_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(dir_ / "limits.json") << c.content;
        const tool_run r = tool({"check", "--limits", "limits.json", sample("valid")});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "zorbel-otp: limits.json: " + c.message + "\n");
        EXPECT_EQ(r.out, "");
    }
}

} // namespace
