// diff on dumps that differ in one visible way each: what it names, the deltas it
// gives, and whether it calls them decoded the same (exit 0) or not (exit 1).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tool_runner.h"

namespace {

using namespace tool_runner;

struct diff_case {
    const char *name;
    const char *change; // members added to the valid sample's description
    int exit_status;
    std::string text; // everything after the first line
};

// The valid sample: AF bytes 13..19 FF 00 B4 02 6C FF FF (sum 1055, stored 0x1f), with
// infinity -5 (FF FB) 1381, stored 0x65; LSC R cell 0 3400; the blob filled with 0x5a,
// whose sum with the flag stays 1 for any fill. Checksums and flags show in hex.
const diff_case CASES[] = {
    {"Same", "", 0, "Decoded the same: yes\n"},
    {"AutoFocusCode", R"(, "auto_focus": {"infinity": -5, "macro": 620})", 1,
     "auto focus: valid / valid\n"
     "  checksum: 0x1f / 0x65\n"
     "  infinity: 180 / -5\n"
     "Decoded the same: no\n"},
    // Cell 0 of R raised to 0x0d7a = 3450; the checksum follows it.
    {"OneMeshCell", R"(, "raw": [{"offset": 40, "bytes": "0d7a"}])", 1,
     "lens shading: valid / valid\n"
     "  checksum: 0x1c / 0x4e\n"
     "  r: 1 of 221 cells differ, largest difference +50 at row 0, column 0 (3400 / 3450)\n"
     "Decoded the same: no\n"},
    // A byte only summed: the checksum follows, the decoded codes do not change.
    {"UndecodedByteOnly", R"(, "raw": [{"offset": 13, "bytes": "00"}])", 0,
     "auto focus: valid / valid\n"
     "  checksum: 0x1f / 0x20\n"
     "Bytes nothing decodes that differ: 1, first at 13\n"
     "Decoded the same: yes\n"},
    {"CorruptChecksum", R"(, "white_balance": {"checksum": "wrong"})", 1,
     "white balance: valid / corrupt\n"
     "  checksum: 0x59 / 0x5a\n"
     "Decoded the same: no\n"},
    {"Blob", R"(, "dual_camera": {"fill": 91})", 1,
     "dual camera: valid / valid\n"
     "  blob: 2048 of 2048 bytes differ, first at 0: 0x5a / 0x5b\n"
     "Decoded the same: no\n"},
    {"CutShort", R"(, "size": 2000)", 1,
     "PDAF: valid / not in the dump\n"
     "dual camera: valid / not in the dump\n"
     "Decoded the same: no\n"},
};

class Diff : public Tool {
  protected:
    void build_changed(const std::string &change)
    {
        std::ofstream(dir_ / "b.json")
            << "{\"base\": \"" << ZORBEL_SAMPLE_SOURCE_DIR << "/valid.json\"" << change << "}";
        const tool_run r = tool({"build", "b.json", "-o", "b.bin"});
        ASSERT_EQ(r.status, 0) << r.err;
    }
};

TEST_F(Diff, TextAndExitStatus)
{
    for (const diff_case &c : CASES) {
        SCOPED_TRACE(c.name);
        build_changed(c.change);
        const tool_run r = tool({"diff", sample("valid"), "b.bin"});
        EXPECT_EQ(r.status, c.exit_status) << r.err;
        const std::string first = "A " + sample("valid") + ": 4954 bytes; B b.bin: " +
                                  std::string(c.name == std::string("CutShort") ? "2000" : "4954") +
                                  " bytes\n";
        EXPECT_EQ(r.out, first + c.text);
    }
}

// Two empty blocks decode the same whatever their flags: nothing of them is used.
TEST_F(Diff, EmptyBlocksWithOtherFlagsDecodeTheSame)
{
    std::ofstream(dir_ / "a.json") << R"({"white_balance": {"flag": 0, "r_gr": 1.0, "b_gb": 1.0,
        "gb_gr": 1.0, "golden_r_gr": 1.0, "golden_b_gr": 1.0, "golden_gb_gr": 1.0}})";
    std::ofstream(dir_ / "b.json") << R"({"white_balance": {"flag": 2, "r_gr": 0.5, "b_gb": 1.0,
        "gb_gr": 1.0, "golden_r_gr": 1.0, "golden_b_gr": 1.0, "golden_gb_gr": 1.0}})";
    ASSERT_EQ(tool({"build", "a.json", "-o", "a.bin"}).status, 0);
    ASSERT_EQ(tool({"build", "b.json", "-o", "b.bin"}).status, 0);
    const tool_run r = tool({"diff", "--json", "a.bin", "b.bin"});
    EXPECT_EQ(r.status, 0) << r.err;
    const json d = json::parse(r.out);
    EXPECT_EQ(d["same_decoding"], true);
    const json &wb = d["blocks"][1];
    EXPECT_EQ(wb["verdict"], json::parse(R"({"a": "empty", "b": "empty"})"));
    // 1023 and 512 (0.5 x 1023 rounded); both sums come to 12: 6 x (03 + FF) and
    // 02 + 00 + 5 x (03 + FF).
    EXPECT_EQ(wb["fields"], json::parse(R"([{"field": "flag", "a": 0, "b": 2},
                                             {"field": "r_gr", "a": 1023, "b": 512}])"));
}

TEST_F(Diff, JsonDocument)
{
    build_changed(R"(, "raw": [{"offset": 40, "bytes": "0d7a"}], "dual_camera": {"fill": 91})");
    const tool_run r = tool({"diff", "--json", sample("valid"), "b.bin"});
    EXPECT_EQ(r.status, 1);
    const json d = json::parse(r.out);
    EXPECT_EQ(d["schema_version"], 3);
    EXPECT_EQ(d["a"], json({{"dump", sample("valid")}, {"size", 4954}}));
    EXPECT_EQ(d["same_decoding"], false);
    EXPECT_EQ(d["blocks"][2]["arrays"],
              json::parse(R"([{"name": "r", "cells": 221, "cells_differing": 1,
                               "largest_difference": 50, "at_cell": 0, "a": 3400, "b": 3450}])"));
    const json &blob = d["blocks"][5]["blob"];
    EXPECT_EQ(blob["bytes_differing"], 2048);
    ASSERT_EQ(blob["differences"].size(), 2048u);
    EXPECT_EQ(blob["differences"][2047], json::parse(R"({"offset": 2047, "a": 90, "b": 91})"));
    EXPECT_EQ(d["undecoded_bytes_differing"], json::array());
}

TEST_F(Diff, InputErrors)
{
    const tool_run r = tool({"diff", sample("valid"), "missing.bin"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zorbel-otp: missing.bin: no such file\n");
    EXPECT_EQ(r.out, "");
}

} // namespace
