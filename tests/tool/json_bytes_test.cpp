// The JSON the tool writes, byte for byte where a parser would not tell: a name's
// escapes in a JSON line and in inspect's document, the document's indentation of
// nested members and of the device's state put in after the run, a float's text, an
// empty array.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using namespace tool_runner;

const std::string LIMITS = std::string(ZORBEL_SAMPLE_SOURCE_DIR) + "/limits.json";

class JsonBytes : public Tool {};

struct name_case {
    const char *name;
    std::string file; // in lot/
    std::string json; // the "dump" member's text
};

const name_case NAME_CASES[] = {
    {"ControlBytes", "c\x01\x0b\x1f.bin", R"("lot/c\u0001\u000b\u001f.bin")"},
    // A backslash of the name is doubled in its text, which JSON doubles again.
    {"QuoteBackslashTab", "q\"b\\t\t.bin", R"("lot/q\"b\\\\t\t.bin")"},
    {"Utf8AsItIs", "caf\xc3\xa9.bin", "\"lot/caf\xc3\xa9.bin\""},
    {"NotUtf8", "m\xff.bin", R"("lot/m\\xff.bin")"},
    {"BackslashNotAnEscape", "m\\xff.bin", R"("lot/m\\\\xff.bin")"},
    // NOLINTNEXTLINE(misc-misleading-bidirectional): a control left open is the case
    {"OverrideAsItIs", "m\xe2\x80\xae.bin", "\"lot/m\xe2\x80\xae.bin\""},
    {"DeleteAsItIs", "d\x7f.bin", "\"lot/d\x7f.bin\""},
};

TEST_F(JsonBytes, NamesEscapedInLinesAndTheDocument)
{
    for (const name_case &c : NAME_CASES) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_ / "lot");
        fs::create_directory(dir_ / "lot");
        fs::copy_file(sample("valid"), dir_ / "lot" / c.file);
        const tool_run r = tool(with_root({"inspect", "--json", "--jsonl", "lot.jsonl", "lot"}));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(occurrences(slurp(dir_ / "lot.jsonl"), ",\"dump\":" + c.json + ",\"dump_size\":"),
                  1);
        EXPECT_EQ(occurrences(r.out, "\n      \"dump\": " + c.json + ",\n      \"dump_size\": "),
                  1);
    }
}

// The valid sample's element: the float members as {"bits", "value"} (-0.0 and 0.15f
// widened), members nested under the document's margin, the export put in after the
// run at its depth; and the document's end.
TEST_F(JsonBytes, DocumentOfTheValidSample)
{
    const tool_run r = tool(with_root({"inspect", "--json", sample("valid")}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(occurrences(r.out, "  \"dumps\": [\n"
                                 "    {\n"
                                 "      \"auto_focus\": {\n"
                                 "        \"infinity\": 180,\n"
                                 "        \"infinity_margin\": {\n"
                                 "          \"bits\": \"0x80000000\",\n"
                                 "          \"value\": -0.0\n"
                                 "        },\n"
                                 "        \"macro\": 620,\n"
                                 "        \"macro_margin\": {\n"
                                 "          \"bits\": \"0x3e19999a\",\n"
                                 "          \"value\": 0.15000000596046448\n"
                                 "        },\n"
                                 "        \"start\": 180,\n"
                                 "        \"stroke\": 440\n"
                                 "      },\n"
                                 "      \"blocks\": [\n"
                                 "        {\n"
                                 "          \"block\": \"module_info\",\n"
                                 "          \"checksums\": [\n"
                                 "            {\n"
                                 "              \"checked\": true,\n"
                                 "              \"computed\": 216,\n"
                                 "              \"enable_byte\": null,\n"
                                 "              \"name\": \"module info\",\n"
                                 "              \"stored\": 216\n"
                                 "            }\n"
                                 "          ],\n"
                                 "          \"error_bit\": 1,\n"),
              1);
    const std::string exported = std::string(DEVICE_ROOT) + "/data/misc/camera/arcsoft_otp.bin";
    EXPECT_EQ(occurrences(r.out, "      \"error_mask\": 0,\n"
                                 "      \"export\": {\n"
                                 "        \"bytes_written\": 2048,\n"
                                 "        \"exists\": true,\n"
                                 "        \"open_error\": null,\n"
                                 "        \"opened\": true,\n"
                                 "        \"path\": \"" +
                                     exported +
                                     "\",\n"
                                     "        \"same_file\": true,\n"
                                     "        \"size\": 2048,\n"
                                     "        \"written_by_this_run\": true\n"
                                     "      },\n"
                                     "      \"file_size\": 4954,\n"),
              1);
    EXPECT_TRUE(r.out.ends_with("        \"r_gr_entries_equal\": true\n"
                                "      }\n"
                                "    }\n"
                                "  ],\n"
                                "  \"input_errors\": [],\n"
                                "  \"summary\": {\n"
                                "    \"dumps\": 1,\n"
                                "    \"failed\": 0,\n"
                                "    \"failing_blocks\": {},\n"
                                "    \"input_errors\": 0,\n"
                                "    \"lens_ids\": {\n"
                                "      \"0x22\": 1\n"
                                "    },\n"
                                "    \"module_ids\": {\n"
                                "      \"0x11\": 1\n"
                                "    },\n"
                                "    \"published\": {\n"
                                "      \"ok\": 1\n"
                                "    }\n"
                                "  },\n"
                                "  \"exit_status\": 0\n"
                                "}\n"))
        << r.out.substr(r.out.size() - 600);
}

// A module that keeps every rule: its limits with an empty array, in a compact line
// where the device's status is put in after the run.
TEST_F(JsonBytes, LineOfAModuleWithinLimits)
{
    ASSERT_EQ(tool(with_root({"check", "--limits", LIMITS, "--jsonl", "lot.jsonl",
                              sample("lot/m01_good")}))
                  .status,
              0);
    const std::string line = slurp(dir_ / "lot.jsonl");
    EXPECT_EQ(occurrences(line, ",\"limits\":{\"broken_rules\":[],\"verdict\":\"pass\"},"
                                "\"module_info\":{"),
              1)
        << line;
    EXPECT_EQ(occurrences(line, ",\"status\":{\"" + STATUS + "\":\"ok\",\"" + STATUS_VALUE +
                                    "\":null},\"white_balance\":{\"b_gb\":{\"bits\":"
                                    "\"0x3f1ea7aa\",\"value\":0.6197458505630493},"),
              1)
        << line;
    EXPECT_TRUE(line.ends_with(",\"r_gr_entries_equal\":true}}\n")) << line;
}

} // namespace
