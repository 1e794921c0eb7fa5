// describe and build as each other's reverse: a dump described and built again is the
// same dump, byte for byte, whatever it holds; and build refuses keys it does not know.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dump/describe.h"
#include "dump/build.h"
#include "eeprom_image.h"
#include "reference_layout.h"
#include "tool_runner.h"

namespace {

using namespace tool_runner;
using hostemu::eeprom_image;

std::vector<uint8_t> round_trip(const std::vector<uint8_t> &dump)
{
    // Through the text, as a user keeps it in a file.
    const json description = json::parse(dump::describe_dump(dump).dump());
    return dump::build_dump(description, {});
}

// Dumps a hand would make to trip a describer: odd flags, sums that do not match,
// enable bytes other than 1, the bytes nothing decodes, words at their extremes,
// meshes one cell off a generator, and dumps cut anywhere.
struct odd_case {
    const char *name;
    void (*change)(eeprom_image &);
    size_t size;
};

const odd_case ODD_CASES[] = {
    {"Valid", [](eeprom_image &) {}, 4954},
    {"Erased", [](eeprom_image &m) { m = eeprom_image::erased(); }, 4954},
    {"FlagsNotOne",
     [](eeprom_image &m) {
         m.set(0, 0);
         m.set(12, 2);
         m.set(25, 0xFF);
         m.set(39, 0x80);
         m.set(1809, 0);
         m.set(2806, 7);
     },
     4954},
    {"SumsOffByOne",
     [](eeprom_image &m) {
         for (const hostemu::block_layout &b : hostemu::blocks()) {
             for (const hostemu::checksum_span &c : b.checksums) {
                 m.bump(c.sum_offset);
             }
         }
     },
     4954},
    {"EnableBytesOdd",
     [](eeprom_image &m) {
         m.set(2802, 0);
         m.set(2804, 2);
         m.bump(2803);
     },
     4954},
    {"UndecodedAndUnusedBytes",
     [](eeprom_image &m) {
         m.set(13, 0x00);
         m.set(18, 0xFF);
         m.set(19, 0x7F);
         m.set(9, 0x00);
         m.set(11, 0x01);
         m.set(22, 0xAB);
         m.set(4856, 0x00);
         m.set(4953, 0x12);
         m.fix_sums();
     },
     4954},
    {"WordsAtTheirEnds",
     [](eeprom_image &m) {
         m.set_be16(26, 0xFFFF);
         m.set_be16(28, 0x0000);
         m.set_be16(30, 0x0001);
         m.set_be16(32, 0x8000);
         m.set_be16(14, 0x8000);
         m.set_be16(16, 0x7FFF);
         m.set_be16(2706, 0x8000);
         m.fix_sums();
     },
     4954},
    {"MeshOneCellOffAGenerator",
     [](eeprom_image &m) {
         for (size_t i = 0; i < hostemu::MESH_COUNT; ++i) {
             m.set_be16(40 + 2 * i, 1024);
         }
         m.set_be16(40 + 2 * 100, 1025);
         m.fix_sums();
     },
     4954},
    {"BlobWithErasedBytesInside",
     [](eeprom_image &m) {
         m.set(2807, 0xFF);
         m.set(3000, 0xFF);
         m.set(4854, 0xFF);
         m.fix_sums();
     },
     4954},
    {"ContentUnderAnErasedFlag",
     [](eeprom_image &m) {
         m = eeprom_image::erased();
         m.set(30, 0x12);
         m.set(2000, 0x00);
     },
     4954},
    {"Empty", [](eeprom_image &) {}, 0},
    {"OneByte", [](eeprom_image &) {}, 1},
    {"CutInsideAutoFocus", [](eeprom_image &) {}, 15},
    {"CutBeforeTheGainSum", [](eeprom_image &) {}, 2803},
    {"CutBeforeTheDualCameraSum", [](eeprom_image &) {}, 4855},
    {"UsedBytesOnly", [](eeprom_image &) {}, 4856},
};

TEST(DescribeRoundTrip, OddDumps)
{
    for (const odd_case &c : ODD_CASES) {
        SCOPED_TRACE(c.name);
        eeprom_image m = eeprom_image::valid();
        c.change(m);
        const std::vector<uint8_t> dump = m.bytes(c.size);
        EXPECT_EQ(round_trip(dump), dump);
    }
}

// Seeded random dumps, a fifth of them cut to a random size; each must come back.
void round_trip_random(uint32_t seed, std::vector<uint8_t> (*make)(std::mt19937 &))
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<size_t> size(0, hostemu::IMAGE_SIZE);
    for (int n = 0; n < 1500; ++n) {
        std::vector<uint8_t> dump = make(rng);
        if (n % 5 == 0) {
            dump.resize(size(rng));
        }
        ASSERT_EQ(round_trip(dump), dump) << "dump " << n << ", " << dump.size() << " bytes";
    }
}

uint8_t random_byte(std::mt19937 &rng)
{
    return static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 255)(rng));
}

TEST(DescribeRoundTrip, RandomBytes)
{
    round_trip_random(20261222, [](std::mt19937 &rng) {
        std::vector<uint8_t> dump(hostemu::IMAGE_SIZE);
        for (uint8_t &b : dump) {
            b = random_byte(rng);
        }
        return dump;
    });
}

// The valid sample dump (radial and gradient meshes, a filled blob) with up to eight
// random bytes changed, so that generators, flags and sums mostly hold as in a module
// and one changed cell breaks a generator; half of them with their sums fixed again.
TEST(DescribeRoundTrip, RandomChangesToTheSample)
{
    round_trip_random(1222, [](std::mt19937 &rng) {
        static const std::string sample_dump = slurp(sample("valid"));
        std::uniform_int_distribution<size_t> offset(0, hostemu::IMAGE_SIZE - 1);
        eeprom_image m = eeprom_image::erased();
        for (size_t i = 0; i < hostemu::IMAGE_SIZE; ++i) {
            m.set(i, static_cast<uint8_t>(sample_dump.at(i)));
        }
        for (size_t k = offset(rng) % 8; k-- > 0;) {
            m.set(offset(rng), random_byte(rng));
        }
        if (offset(rng) % 2 == 0) {
            m.fix_sums();
        }
        return m.bytes();
    });
}

// The named fields carry the values; only the bytes no field sets are raw (byte 18
// keeps the sample's 0x22).
TEST(Describe, FieldsWhereBytesHaveAMeaningRawWhereNot)
{
    eeprom_image m = eeprom_image::valid();
    m.set(13, 0x00);
    m.set(19, 0x7F);
    m.set(4900, 0x01);
    for (size_t i = 0; i < hostemu::DUALCAM_BLOB_SIZE; ++i) {
        m.set(hostemu::DUALCAM_BLOB_OFFSET + i, 0x5A);
    }
    m.fix_sums();
    m.bump(38);
    m.set(2802, 2);
    const json d = dump::describe_dump(m.bytes(4950));
    EXPECT_EQ(d["schema_version"], 1);
    EXPECT_EQ(d["raw"], json::parse(R"([{"offset": 13, "bytes": "00"},
                                         {"offset": 18, "bytes": "227f"},
                                         {"offset": 4900, "bytes": "01"}])"));
    EXPECT_EQ(d["size"], 4950);
    EXPECT_EQ(d["module_info"], json::parse(R"({"module_id": 1, "lens_id": 2, "vcm_id": 3,
        "ois_vendor_id": 4, "year": 18, "month": 5, "day": 31})"));
    // Infinity 100, macro 300; the sum matches, so it is left to build.
    EXPECT_EQ(d["auto_focus"], json::parse(R"({"infinity": 100, "macro": 300})"));
    // Words 512, 1023, 1024, 1000, 1010, 1020 over 1023; the stored sum one too high.
    EXPECT_EQ(d["white_balance"], json::parse(R"({"r_gr": 0.5, "b_gb": 1.0, "gb_gr": 1.001,
        "golden_r_gr": 0.978, "golden_b_gr": 0.987, "golden_gb_gr": 0.997, "checksum": 232})"));
    // Cells 1000 + c fit no generator: 13 rows of 17.
    const json &r = d["lens_shading"]["r"];
    ASSERT_EQ(r.size(), 13u);
    EXPECT_EQ(r[0][0], 1000);
    EXPECT_EQ(r[12][16], 1220);
    EXPECT_EQ(d["pdaf"]["gain_checksum_enable"], 2);
    EXPECT_EQ(d["pdaf"]["pdccc_checksum_enable"], 1);
    EXPECT_EQ(d["pdaf"]["pdccc"]["coefficients"][0], -800);
    EXPECT_FALSE(d["pdaf"].contains("gain_checksum"));
    EXPECT_EQ(d["dual_camera"], json::parse(R"({"fill": 90})"));
}

TEST(Describe, TooLongADump)
{
    const std::vector<uint8_t> dump(4955, 0);
    try {
        (void)dump::describe_dump(dump);
        FAIL() << "a 4955-byte dump was described";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "holds 4955 bytes, more than the 4954 of the EEPROM");
    }
}

// The samples through the program, as a user runs describe and build.
TEST_F(Tool, DescribeThenBuildGivesTheSamplesBack)
{
    for (const char *name : {"valid", "erased", "corrupt_wb", "short"}) {
        SCOPED_TRACE(name);
        const tool_run d = tool({"describe", sample(name)});
        ASSERT_EQ(d.status, 0) << d.err;
        EXPECT_EQ(d.err, "");
        std::ofstream(dir_ / "d.json") << d.out;
        const tool_run b = tool({"build", "d.json", "-o", "again.bin"});
        ASSERT_EQ(b.status, 0) << b.err;
        EXPECT_EQ(slurp(dir_ / "again.bin"), slurp(sample(name)));
    }
    const json valid = json::parse(tool({"describe", sample("valid")}).out);
    EXPECT_EQ(valid["white_balance"]["r_gr"], 0.55);
    EXPECT_EQ(valid["lens_shading"]["r"], json::parse(R"({"radial": [1024, 3400]})"));
    EXPECT_EQ(valid["pdaf"]["left"], json::parse(R"({"gradient": [400, 700]})"));
    EXPECT_EQ(valid["dual_camera"], json::parse(R"({"fill": 90})"));
    EXPECT_FALSE(valid.contains("raw"));
}

struct strict_case {
    const char *name;
    const char *description;
    std::string message; // the whole of stderr
};

// A misspelt key would leave a block erased or a byte as built, and exit 0.
TEST_F(Tool, BuildRefusesUnknownKeys)
{
    std::ofstream(dir_ / "base.json") << R"({"white_balance": {"flagg": 0}})";
    const std::vector<strict_case> cases = {
        {"TopLevel", R"({"whitebalance": {}})", "zorbel-otp: d.json: whitebalance: unknown key\n"},
        {"InABlock", R"({"white_balance": {"flagg": 0}})",
         "zorbel-otp: d.json: white_balance.flagg: unknown key\n"},
        {"InABase", R"({"base": "base.json"})",
         "zorbel-otp: base.json: white_balance.flagg: unknown key\n"},
        {"InARatio", R"({"white_balance": {"r_gr": {"row": 1}}})",
         "zorbel-otp: d.json: white_balance.r_gr.row: unknown key\n"},
        {"InAMesh", R"({"lens_shading": {"gb": {"constnt": 1}}})",
         "zorbel-otp: d.json: lens_shading.gb.constnt: unknown key\n"},
        {"InPdccc", R"({"pdaf": {"pdccc": {"qformat": 10}}})",
         "zorbel-otp: d.json: pdaf.pdccc.qformat: unknown key\n"},
        {"InARawRun", R"({"raw": [{"offset": 9, "byte": "00"}]})",
         "zorbel-otp: d.json: raw[0].byte: unknown key\n"},
        {"RawOnAChecksum",
         R"({"auto_focus": {"infinity": 1, "macro": 2}, "raw": [{"offset": 19, "bytes": "0000"}]})",
         "zorbel-otp: d.json: raw[0]: byte 20 is the auto focus checksum; set it in "
         "auto_focus\n"},
        {"RawNotHex", R"({"raw": [{"offset": 9, "bytes": "0g"}]})",
         "zorbel-otp: d.json: raw[0].bytes: expected an even number of hex digits\n"},
        {"RawPastTheEnd", R"({"raw": [{"offset": 4953, "bytes": "0000"}]})",
         "zorbel-otp: d.json: raw[0].bytes: runs past byte 4953\n"},
        {"OtherSchema", R"({"schema_version": 2})",
         "zorbel-otp: d.json: schema_version: expected 1..1, got 2\n"},
    };
    for (const strict_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(dir_ / "d.json") << c.description;
        const tool_run r = tool({"build", "d.json", "-o", "d.bin"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.message);
        EXPECT_FALSE(fs::exists(dir_ / "d.bin"));
    }
}

// Raw bytes land before the checksums, so a summed byte counts in its block's sum:
// auto-focus bytes 13..19 = 00 00 01 00 02 FF 7F add up to 0x181.
TEST_F(Tool, RawBytesAreSummed)
{
    std::ofstream(dir_ / "d.json") << R"({"auto_focus": {"infinity": 1, "macro": 2},
              "raw": [{"offset": 13, "bytes": "00"}, {"offset": 19, "bytes": "7F"},
                      {"offset": 4953, "bytes": "ab"}]})";
    ASSERT_EQ(tool({"build", "d.json", "-o", "d.bin"}).status, 0);
    const std::string dump = slurp(dir_ / "d.bin");
    EXPECT_EQ(dump.substr(12, 9), std::string("\x01\x00\x00\x01\x00\x02\xff\x7f\x81", 9));
    EXPECT_EQ(static_cast<uint8_t>(dump[4953]), 0xAB);
}

} // namespace
