// zorbel-otp run as a user runs it: the built program on the sample dumps, checked by
// its exit status, its JSON document, the files of its device folder and its page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "tool_runner.h"

namespace {

using namespace tool_runner;

// Pulls the verdicts out in report order, so that one comparison covers the whole run and a
// failure prints the full list. The run must hold "blocks": indexing a const json with an absent
// key is undefined, not an empty result.
std::vector<std::string> verdicts(const json &run)
{
    std::vector<std::string> v;
    for (const json &b : run["blocks"]) {
        v.push_back(b["verdict"]);
    }
    return v;
}

// Block order of the report: module info, white balance, lens shading, auto focus,
// PDAF, dual camera.
struct sample_case {
    const char *name;
    int exit_status;
    std::vector<std::string> verdicts;
    // Compared whole with the run's items. Entries 0, 4 and 5 are 0 throughout the table, even
    // beside a "valid" verdict, so a 0 there does not mark a bad block.
    std::vector<uint32_t> items;
    // The decimal text of the error mask, which the test also parses as a number. "40" is 8 + 32,
    // not the 16 + 32 that bits counted in block order would give the last two blocks, so a
    // block's bit has to be taken from its own error_bit.
    const char *value_property; // null: never written
    // True in the table just where the last block, dual camera, is valid: a corrupt white balance
    // alone does not stop the export.
    bool exported;
    // What the dump could deliver, not what was asked for: the request is 4954 bytes even for the
    // 2000-byte dump.
    size_t bytes_read;
};

// These two must stay above SAMPLE_CASES: the table copies them while it is initialised, and
// objects of one source file are initialised in the order of their definitions.
const std::vector<std::string> ALL_VALID(6, "valid");
const std::vector<std::string> ALL_EMPTY(6, "empty");

// One dump without errors, one with nothing written, one with a single bad block and one that ends
// early. Between them they cover both exit statuses, a mask with no bit, one bit, some bits and
// six bits, and runs with and without an export.
const sample_case SAMPLE_CASES[] = {
    {"valid", 0, ALL_VALID, {0, 1, 1, 1, 0, 0}, nullptr, true, 4954},
    {"erased", 1, ALL_EMPTY, {0, 0, 0, 0, 0, 0}, "63", false, 4954},
    {"corrupt_wb",
     1,
     {"valid", "corrupt", "valid", "valid", "valid", "valid"},
     {0, 1, 0, 1, 0, 0},
     "2",
     true,
     4954},
    {"short",
     1,
     {"valid", "valid", "valid", "valid", "not in the dump", "not in the dump"},
     {0, 1, 1, 1, 0, 0},
     "40",
     false,
     2000},
};

TEST_F(Tool, SamplesVerdictsStatusAndDeviceFiles)
{
    for (const sample_case &c : SAMPLE_CASES) {
        SCOPED_TRACE(c.name);
        // Properties and the export outlive a run, so each case needs a new device: the export
        // left by "valid" would otherwise make "erased" fail its check that no export exists. On
        // the first round there is nothing to remove, which is no error.
        fs::remove_all(dir_ / "zorbel-device");
        const json doc = inspect_json({sample(c.name)}, c.exit_status);
        // Stops the test before dumps[0] is read, since indexing past the end of a const array is
        // undefined.
        ASSERT_EQ(doc["dumps"].size(), 1u);
        const json &run = doc["dumps"][0];
        EXPECT_EQ(doc["exit_status"], c.exit_status);
        EXPECT_EQ(verdicts(run), c.verdicts);
        EXPECT_EQ(run["items"].get<std::vector<uint32_t>>(), c.items);
        EXPECT_EQ(run["bytes_read"], c.bytes_read);
        // One read of the whole image from address 0 is expected, with no retry and no second read
        // for the bytes that a short dump lacks.
        EXPECT_EQ(
            run["reads"],
            json::parse(
                R"([{"slave_address":160,"register_address":0,"requested":4954,"delivered":)" +
                std::to_string(c.bytes_read) + "}]"));
        EXPECT_EQ(run["published"], c.exit_status == 0 ? "ok" : "fail");
        // A value that was never written stands for mask 0. Otherwise the text is read as decimal,
        // so "63" gives 0x3f, the bits of six blocks.
        const uint32_t mask = c.value_property != nullptr ? std::stoul(c.value_property) : 0;
        EXPECT_EQ(run["error_mask"], mask);
        // Ties the three places that tell of errors together: with mask 2, the block whose
        // error_bit is 2 must say it is set and the other five must say it is not.
        for (const json &b : run["blocks"]) {
            EXPECT_EQ(b["error_bit_set"], (mask & b["error_bit"].get<uint32_t>()) != 0)
                << b["block"];
        }

        EXPECT_EQ(slurp(property_file(STATUS)), c.exit_status == 0 ? "ok" : "fail");
        // A run without errors leaves the value property absent; it does not write "0". This holds
        // only on a new device, as an earlier failing run's value would still be there.
        EXPECT_EQ(fs::exists(property_file(STATUS_VALUE)), c.value_property != nullptr);
        if (c.value_property != nullptr) {
            EXPECT_EQ(slurp(property_file(STATUS_VALUE)), c.value_property);
            EXPECT_EQ(run["status"][STATUS_VALUE], c.value_property);
        }
        EXPECT_EQ(fs::exists(export_file()), c.exported);
        EXPECT_EQ(run["export"]["written_by_this_run"], c.exported);
        if (c.exported) {
            EXPECT_EQ(slurp(export_file()), std::string(2048, '\x5a'));
            struct stat st {};
            ASSERT_EQ(stat(export_file().c_str(), &st), 0);
            // Masking with 0777 drops the file type bits that st_mode also carries, leaving the
            // permissions to compare.
            EXPECT_EQ(st.st_mode & 0777, 0644u);
            EXPECT_EQ(run["export"]["size"], 2048);
        }
    }
}

// Floats are compared by their bit patterns, as hexadecimal text, so a result that is off in the
// last place fails, and so does a zero of the wrong sign.
TEST_F(Tool, ValidSampleDecodedValues)
{
    const json run = inspect_json({sample("valid")}, 0)["dumps"][0];
    EXPECT_EQ(run["module_info"], json::parse(R"({"module_id":17,"lens_id":34,"vcm_id":51,
        "ois_vendor_id":68,"year":2024,"month":5,"day":17,"date":"2024-05-17",
        "logged_date":"2024/5/17"})"));
    // Stored words 563 and 634 over 1023, single precision, as the record holds them;
    // 1023 over 1023, and its inverse.
    const json &wb = run["white_balance"];
    EXPECT_EQ(wb["r_gr"]["bits"], "0x3f0ce339");
    EXPECT_EQ(wb["b_gb"]["bits"], "0x3f1ea7aa");
    EXPECT_EQ(wb["gb_gr"]["bits"], "0x3f800000");
    EXPECT_EQ(wb["gr_over_gb"]["bits"], "0x3f800000");
    // The golden words 573, 614 and 1020 over 1023, as the library logs them.
    EXPECT_EQ(wb["golden_r_gr"]["bits"], "0x3f0f63d9");
    EXPECT_EQ(wb["golden_b_gr"]["bits"], "0x3f19a66a");
    EXPECT_EQ(wb["golden_gb_gr"]["bits"], "0x3f7f3fd0");
    EXPECT_EQ(wb["r_gr_entries_equal"], true);
    EXPECT_EQ(wb["b_gb_entries_equal"], true);
    const json &af = run["auto_focus"];
    EXPECT_EQ(af["macro"], 620);
    EXPECT_EQ(af["infinity"], 180);
    EXPECT_EQ(af["start"], 180);
    // The stroke is the distance from infinity to macro: 620 - 180 = 440.
    EXPECT_EQ(af["stroke"], 440);
    // This pattern is negative zero. A comparison by value would take it for plain 0; the bits
    // keep the sign.
    EXPECT_EQ(af["infinity_margin"]["bits"], "0x80000000");
    // The single-precision value nearest to 0.15.
    EXPECT_EQ(af["macro_margin"]["bits"], "0x3e19999a");

    // Radial meshes: the middle cell holds the centre value, the corners the edge one;
    // cell (0, 8) lies at 36/100 of the squared distance: 1024 + 2376 * 0.36 = 1879.
    const json &lsc = run["lens_shading"];
    EXPECT_EQ(lsc["mesh_size"], 221);
    EXPECT_EQ(lsc["tables_identical"], true);
    const json &r = lsc["r"];
    // 17 columns by 13 rows. The cells are stored row by row, so a cell's index is row * 17 +
    // column; the count is asserted first because the lines below index up to cell 110.
    ASSERT_EQ(r["cells"].size(), 221u);
    EXPECT_EQ(r["cells"][0], 3400);
    EXPECT_EQ(r["cells"][8], 1879);
    // Row 6, column 8 is index 110, the middle of 0..220.
    EXPECT_EQ(r["cells"][6 * 17 + 8], 1024);
    EXPECT_EQ(r["min"], 1024);
    EXPECT_EQ(r["max"], 3400);
    EXPECT_EQ(r["centre"], 1024);
    // The four corners 3400 over the centre 1024; the radial mesh is the same left and
    // right.
    EXPECT_EQ(r["corner_to_centre"], 3400.0 / 1024);
    EXPECT_EQ(r["left_right"], 0);
    // The last cell, row 12 and column 16, is a corner too; the b mesh has an edge value of its
    // own, 3000 and not 3400.
    EXPECT_EQ(lsc["b"]["cells"][220], 3000);

    // Gradients across the columns: 400 + 300 * column / 16, rounded.
    const json &pdaf = run["pdaf"];
    EXPECT_EQ(pdaf["version"], 1);
    EXPECT_EQ(pdaf["map_width"], 17);
    EXPECT_EQ(pdaf["map_height"], 13);
    EXPECT_EQ(pdaf["left"]["cells"][0], 400);
    // 400 + 300 * 1 / 16 = 418.75, which rounds up to 419; cutting off the fraction would give
    // 418.
    EXPECT_EQ(pdaf["left"]["cells"][1], 419);
    EXPECT_EQ(pdaf["left"]["cells"][16], 700);
    // With a width of 17, index 17 is column 0 of the second row. The right map has 700 in the
    // column where the left one has 400, so swapped maps would show here.
    EXPECT_EQ(pdaf["right"]["cells"][17], 700);
    const json &pdccc = pdaf["pdccc"];
    EXPECT_EQ(pdccc["q_format"], 10);
    EXPECT_EQ(pdccc["width"], 8);
    EXPECT_EQ(pdccc["height"], 6);
    // 8 * 6 coefficients, asserted before the first ones are indexed.
    ASSERT_EQ(pdccc["coefficients"].size(), 48u);
    // A negative coefficient shows that the stored values are decoded as signed.
    EXPECT_EQ(pdccc["coefficients"][0], -20);
    EXPECT_EQ(pdccc["coefficients"][3], 1);
}

TEST_F(Tool, ChecksumsStoredAndComputed)
{
    const json corrupt = inspect_json({sample("corrupt_wb")}, 1)["dumps"][0];
    const json &wb = corrupt["blocks"][1];
    EXPECT_EQ(wb["block"], "white_balance");
    EXPECT_EQ(wb["flag"], 1);
    EXPECT_EQ(wb["error_bit"], 2);
    EXPECT_EQ(wb["error_bit_set"], true);
    // Stored and computed differ by one, the least that can make a block corrupt; the report gives
    // both numbers, not just the verdict.
    EXPECT_EQ(wb["checksums"][0]["stored"], 0x5a);
    EXPECT_EQ(wb["checksums"][0]["computed"], 0x59);
    // A block that failed its checksum has null in place of decoded values, so a reader of the
    // document cannot take the corrupt ones for good.
    EXPECT_EQ(corrupt["white_balance"], nullptr);

    // An erased PDAF block leaves both checksums unchecked: their enable bytes are 0xFF.
    const json erased = inspect_json({sample("erased")}, 1)["dumps"][0];
    // Block 4 is PDAF, which carries two checksums, each with an enable byte of its own.
    const json &pdaf = erased["blocks"][4];
    EXPECT_EQ(pdaf["flag"], 255);
    EXPECT_EQ(pdaf["checksums"][0]["enable_byte"], 255);
    EXPECT_EQ(pdaf["checksums"][0]["checked"], false);
    EXPECT_EQ(pdaf["checksums"][1]["checked"], false);

    const json short_run = inspect_json({sample("short")}, 1)["dumps"][0];
    EXPECT_EQ(short_run["short_image_logged"], true);
    // The dual-camera block begins at byte 2806, past the 2000 bytes of this dump. Its flag and
    // stored checksum were never read, so they are null and not 0 or 255.
    const json &dualcam = short_run["blocks"][5];
    EXPECT_EQ(dualcam["in_dump"], false);
    EXPECT_EQ(dualcam["flag"], nullptr);
    EXPECT_EQ(dualcam["checksums"][0]["stored"], nullptr);
}

// A fresh library per dump starts at a zero status; one library for all adds up.
TEST_F(Tool, FreshLibraryPerDumpAndSequence)
{
    // The exit status covers the whole command: one failing dump makes it 1, although the second
    // dump publishes "ok".
    const json fresh = inspect_json({sample("erased"), sample("valid")}, 1);
    ASSERT_EQ(fresh["dumps"].size(), 2u);
    EXPECT_EQ(fresh["dumps"][0]["published"], "fail");
    EXPECT_EQ(fresh["dumps"][1]["published"], "ok");
    // The value property keeps the mask of the last failing run.
    EXPECT_EQ(fresh["dumps"][1]["status"][STATUS], "ok");
    // The two runs share one device folder, and a passing run writes the status but leaves the
    // value alone, so 63 from the erased dump is still there.
    EXPECT_EQ(fresh["dumps"][1]["status"][STATUS_VALUE], "63");

    // Starts the sequence on a new device, so what it finds there cannot come from the first half
    // of the test.
    fs::remove_all(dir_ / "zorbel-device");
    const json seq = inspect_json({"--sequence", sample("erased"), sample("valid")}, 1);
    EXPECT_EQ(seq["mode"], "sequence");
    EXPECT_EQ(seq["dumps"][1]["published"], "fail");
    EXPECT_EQ(seq["dumps"][1]["properties_set"],
              json::parse(R"([{"name":"persist.camera.otp.main.status","value":"fail"},
                              {"name":"persist.camera.otp.main.status.value","value":"63"}])"));
    // The second dump's blocks are valid, yet the library's mask still holds every
    // bit of the first; its validity flags follow the last run.
    const json &second = seq["dumps"][1];
    EXPECT_EQ(verdicts(second), ALL_VALID);
    // The second dump adds no bit of its own: 63 | 0 is still 63, and that is why a valid dump
    // publishes "fail" here.
    EXPECT_EQ(second["error_mask"], 63);
    EXPECT_EQ(second["blocks"][0]["error_bit_set"], true);
    EXPECT_EQ(second["items"].get<std::vector<uint32_t>>(),
              (std::vector<uint32_t>{0, 1, 1, 1, 0, 0}));
}

// No byte read: the library refuses the buffer, runs no step and publishes nothing,
// which is no "ok".
TEST_F(Tool, EmptyDumpPublishesNothing)
{
    {
        // The stream creates a file of no bytes and closes it at the end of this inner block,
        // before the tool opens it.
        const std::ofstream empty(dir_ / "empty.bin");
    }
    const json run = inspect_json({"empty.bin"}, 1)["dumps"][0];
    EXPECT_EQ(run["bytes_read"], 0);
    // Null keeps "nothing was published" apart from a published "fail"; the exit status is 1 all
    // the same.
    EXPECT_EQ(run["published"], nullptr);
    EXPECT_EQ(run["error_mask"], nullptr);
    EXPECT_EQ(run["blocks"][0]["verdict"], "not in the dump");
    EXPECT_EQ(run["blocks"][0]["error_bit_set"], nullptr);
    EXPECT_EQ(run["properties_set"], json::array());
    // The missing file confirms on the device what the null in the report says.
    EXPECT_FALSE(fs::exists(property_file(STATUS)));
}

// Only the library's opens of the device's camera folder are the emulated host's: a dump
// whose path begins as that folder is read from that very path, never from beneath the
// device root, where a dump of that name lies.
TEST_F(Tool, ReadsADumpUnderTheCameraFolderFromItsOwnPath)
{
#ifdef ZORBEL_LIBRARY_IN_PROCESS
    GTEST_SKIP() << "this build's tool loads the library into its own link namespace, where "
                    "the tool's opens reach the redirect too";
#endif
    // The process id keeps test processes running at the same time from using one name in the real
    // camera folder.
    const std::string name = "zorbel-tool-test-" + std::to_string(getpid()) + ".bin";
    const std::string camera_path = std::string(hostemu::CAMERA_DIR) + name;
    // The test needs this path to be absent on the machine itself: its proof is that the tool does
    // not find the file.
    ASSERT_FALSE(fs::exists(camera_path)) << camera_path;
    fs::create_directories(device("data/misc/camera"));
    // A decoy at the place where a redirected open would end up. If the tool's own open were
    // redirected, it would read this valid dump and exit 0 instead of reporting a missing file.
    fs::copy_file(sample("valid"), device("data/misc/camera/" + name));
    const tool_run r = tool(with_root({"inspect", camera_path}));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zorbel-otp: " + camera_path + ": no such file\n");
    EXPECT_EQ(r.out, "");
}
// A device root named on the command line keeps its properties from run to run; the
// report says which values this run set and which an earlier one left.
TEST_F(Tool, PropertiesOutliveARun)
{
    // Leaves status "fail", value "2" and an export behind for the next run, which names the same
    // root.
    ASSERT_EQ(tool({"inspect", "--device-root", DEVICE_ROOT, sample("corrupt_wb")}).status, 1);
    const tool_run later = tool({"inspect", "--device-root", DEVICE_ROOT, sample("valid")});
    EXPECT_EQ(later.status, 0);
    // Matched as one piece, so the order of these lines counts as well as their words. The leading
    // newline makes the match begin at the start of a line.
    EXPECT_NE(later.out.find("\nExport: zorbel-device/data/misc/camera/arcsoft_otp.bin, 2048 "
                             "bytes, written by this run\n"
                             "Property persist.camera.otp.main.status = ok, set by this run\n"
                             "Property persist.camera.otp.main.status.value = 2, left from an "
                             "earlier run\n"
                             "Published: ok, error mask 0x00\n"),
              std::string::npos)
        << later.out;
    EXPECT_EQ(slurp(property_file(STATUS_VALUE)), "2");

    // Another device folder is another device.
    const json other = inspect_json({"--device-root", "other", sample("valid")}, 0);
    // The 2 left in the first folder must not show up here; a property that was never set is
    // reported as null.
    EXPECT_EQ(other["dumps"][0]["status"][STATUS_VALUE], nullptr);
    EXPECT_EQ(slurp(dir_ / "other/data/property" / STATUS), "ok");
    EXPECT_TRUE(fs::exists(dir_ / "other/data/misc/camera/arcsoft_otp.bin"));
}

// Builds the expected text from the log in the JSON document of one run and compares it with what
// a second run prints. This works only while the library logs the same lines for the same dump on
// both runs, whatever the device root.
TEST_F(Tool, LogLinesAsTheLogViewerShowsThem)
{
    const json run = inspect_json({sample("corrupt_wb")}, 1)["dumps"][0];
    std::string expected;
    for (const json &e : run["log"]) {
        // Priority 6 is Android's error level, which the log viewer shows as the letter E.
        EXPECT_EQ(e["prio"], 6);
        EXPECT_EQ(e["tag"], "zorbel");
        const std::string text = e["text"];
        // A text that brings its own newline gets no second one, so no blank line appears between
        // entries.
        expected += "E/zorbel: " + text + (text.ends_with("\n") ? "" : "\n");
    }
    const tool_run r = tool({"inspect", "--log", sample("corrupt_wb")});
    EXPECT_EQ(r.status, 1);
    // Asserted, not just expected: the substr below starts at expected.size() and throws when the
    // output is shorter than that.
    ASSERT_EQ(r.out.substr(0, expected.size()), expected);
    const std::string report_start = "Dump " + sample("corrupt_wb") + ": 4954 bytes";
    EXPECT_EQ(r.out.substr(expected.size(), report_start.size()), report_start);
    // These two searches keep the test from passing on nothing: with an empty log, expected would
    // be empty too and the comparison above would hold for whatever was printed.
    EXPECT_NE(expected.find(": AWB data invalid data\n"), std::string::npos);
    EXPECT_NE(expected.find(": failed. OTP ERROR. 0x2\n"), std::string::npos);
}

struct error_case {
    const char *name;
    std::vector<std::string> args;
    std::string message; // the whole of stderr
};

// Status 2 means the command could not be carried out, as against 1 for a dump that was read and
// failed. Each case must leave standard output empty and print exactly the given text on standard
// error.
TEST_F(Tool, InputErrorsExitTwoWithOneLine)
{
    fs::create_directory(dir_ / "folder");
    // Each of these temporary streams is closed, and its text written, at the end of its own
    // statement, before the tool reads the file.
    std::ofstream(dir_ / "not-a-library.so") << "text";
    // The text is 18 characters long and stops where a value is due, so the parser reports the
    // error at column 19.
    std::ofstream(dir_ / "broken.json") << "{\"white_balance\": ";
    std::ofstream(dir_ / "incomplete.json") << R"({"white_balance": {"r_gr": 0.5}})";
    std::ofstream(dir_ / "bad-mesh.json") << R"({"lens_shading": {"r": [1, 2, 3]}})";
    // Some messages carry text from elsewhere: the dynamic loader's wording for libraries and the
    // JSON library's for parse errors. A change of either can break a case without a change in the
    // tool.
    const std::vector<error_case> cases = {
        {"MissingDump", {"inspect", "missing.bin"}, "zorbel-otp: missing.bin: no such file\n"},
        {"FolderWithoutDumps",
         {"inspect", "folder"},
         "zorbel-otp: folder: no dumps in the folder\n"},
        {"NoLibrary",
         {"inspect", "--library", "nothing.so", sample("valid")},
         "zorbel-otp: cannot load the library: ./nothing.so: cannot open shared object file: "
         "No such file or directory\n"},
        {"NotALibrary",
         {"inspect", "--library", "./not-a-library.so", sample("valid")},
         "zorbel-otp: cannot load the library: ./not-a-library.so: file too short\n"},
        // A library the tool has not loaded already, so that the loader names it as given.
        {"LibraryWithoutEntry",
         {"inspect", "--library", ZORBEL_EEPROM_UTIL_PATH, sample("valid")},
         std::string("zorbel-otp: ") + ZORBEL_EEPROM_UTIL_PATH +
             ": no s5k3l8_vorn_eeprom_open_lib: " + ZORBEL_EEPROM_UTIL_PATH +
             ": undefined symbol: s5k3l8_vorn_eeprom_open_lib\n"},
        {"NoDump", {"inspect"}, "zorbel-otp: DUMP is required\n"},
        {"NoPathsOnStdin", {"inspect", "-"}, "zorbel-otp: -: no paths on standard input\n"},
        {"PageFolderMissing",
         {"inspect", "--html", "nowhere/page.html", sample("valid")},
         "zorbel-otp: nowhere/page.html: no folder nowhere for the page\n"},
        {"UnknownOption",
         {"inspect", "--frobnicate", sample("valid")},
         "zorbel-otp: The following argument was not expected: --frobnicate\n"},
        {"NoCommand",
         {},
         "zorbel-otp: a command is required: inspect, check, build, describe, diff, "
         "verify-log, bench, history\n"},
        {"UnknownCommand",
         {"frobnicate", sample("valid")},
         "zorbel-otp: frobnicate: no such command; the commands are inspect, check, build, "
         "describe, diff, verify-log, bench, history\n"},
        {"HelpOnAnUnknownCommand",
         {"help", "frobnicate"},
         "zorbel-otp: help takes one command: inspect, check, build, describe, diff, "
         "verify-log, bench, history; not frobnicate\n"},
        {"CountZero",
         {"bench", "--count", "0", sample("valid")},
         "zorbel-otp: --count must be at least 1\n"},
        {"CountNotWhole",
         {"bench", "--count", "1.5", sample("valid")},
         "zorbel-otp: --count must be a whole number from 1 to 1000000000, not 1.5\n"},
        {"CountAboveEveryNumber",
         {"bench", "--count", "99999999999999999999999", sample("valid")},
         "zorbel-otp: --count must be at most 1000000000\n"},
        {"DescriptionMissing",
         {"build", "none.json", "-o", "x.bin"},
         "zorbel-otp: none.json: no such file\n"},
        {"DescriptionNotJson",
         {"build", "broken.json", "-o", "x.bin"},
         "zorbel-otp: broken.json: not JSON: [json.exception.parse_error.101] parse error at "
         "line 1, column 19: syntax error while parsing value - unexpected end of input; "
         "expected '[', '{', or a literal\n"},
        {"DescriptionFieldMissing",
         {"build", "incomplete.json", "-o", "x.bin"},
         "zorbel-otp: incomplete.json: white_balance.b_gb: missing\n"},
        {"DescriptionMeshShort",
         {"build", "bad-mesh.json", "-o", "x.bin"},
         "zorbel-otp: bad-mesh.json: lens_shading.r: expected 221 values, got 3\n"},
    };
    for (const error_case &c : cases) {
        SCOPED_TRACE(c.name);
        const tool_run r = tool(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.out, "");
    }
    // A bad input is found before any run: nothing of the device changes.
    EXPECT_FALSE(fs::exists(dir_ / "zorbel-device/data/property" / STATUS));
    // A build that fails on its description leaves no output file, not even an empty one.
    EXPECT_FALSE(fs::exists(dir_ / "x.bin"));
}

// Help is a success with its text on standard output. The usage line must name the subcommand, so
// the general help in its place would fail.
TEST_F(Tool, HelpOnEverySubcommand)
{
    for (const char *cmd :
         {"inspect", "check", "build", "bench", "describe", "diff", "verify-log"}) {
        SCOPED_TRACE(cmd);
        const tool_run r = tool({cmd, "--help"});
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find(std::string("Usage: zorbel-otp ") + cmd), std::string::npos);
    }
    // "help CMD" is "CMD --help"; "help" alone the tool's own.
    EXPECT_EQ(tool({"help", "inspect"}).out, tool({"inspect", "--help"}).out);
    EXPECT_EQ(tool({"help", "inspect"}).status, 0);
    // Compares two outputs instead of fixing the text, so the help can be reworded freely as long
    // as both ways of asking give the same.
    EXPECT_EQ(tool({"help"}).out, tool({"--help"}).out);
    // No device root by default: the run makes one of its own.
    const std::string help = tool({"inspect", "--help"}).out;
    EXPECT_NE(help.find("--device-root TEXT "), std::string::npos) << help;
    EXPECT_NE(help.find("(default: a temporary folder of the run's own under $TMPDIR, else "
                        "/dev/shm or /tmp, removed at the end)"),
              std::string::npos)
        << help;
}

TEST_F(Tool, VersionOfTheProject)
{
    const tool_run r = tool({"--version"});
    EXPECT_EQ(r.status, 0);
    // The version comes from the build, so the number is not repeated in the test.
    EXPECT_EQ(r.out, std::string("zorbel-otp ") + ZORBEL_PROJECT_VERSION + "\n");
    EXPECT_EQ(inspect_json({sample("valid")}, 0)["schema_version"], 3);
}

// build: one visible change per description against the bytes it must give.
struct build_case {
    const char *name;
    const char *description;
    // Only these stretches are compared; the rest of the dump is covered by its size alone. An
    // offset plus its length must stay within size.
    std::vector<std::pair<size_t, std::vector<uint8_t>>> bytes; // offset, expected bytes
    size_t size;
};

// Several stretches reach past the block's own bytes. In the raw white balance case, byte 24 is
// still erased, 25 is the flag, 26 to 37 are six words with the high byte first, 38 is the low
// byte of the sum and 39 is erased again. A "wrong" checksum is the right one plus one, 0x84 for
// 0x83, while a number is stored as given: module info holds 7, though its seven bytes from offset
// 1 add up to 77.
const build_case BUILD_CASES[] = {
    {"Erased", "{}", {{0, {0xFF, 0xFF}}, {38, {0xFF}}, {4953, {0xFF}}}, 4954},
    // Words 0x0200 0x03FF 0x0001 0x8000 0xFFFF 0x0000: their bytes sum to 0x383, stored 0x83.
    {"WhiteBalanceRawWords",
     R"({"white_balance": {"r_gr": {"raw": 512}, "b_gb": 1.0, "gb_gr": {"raw": 1},
         "golden_r_gr": {"raw": 32768}, "golden_b_gr": {"raw": 65535}, "golden_gb_gr": 0}})",
     {{24,
       {0xFF, 0x01, 0x02, 0x00, 0x03, 0xFF, 0x00, 0x01, 0x80, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x83,
        0xFF}}},
     4954},
    {"WrongChecksumAndFlag",
     R"({"white_balance": {"flag": 0, "checksum": "wrong", "r_gr": {"raw": 512}, "b_gb": 1.0,
         "gb_gr": {"raw": 1}, "golden_r_gr": {"raw": 32768}, "golden_b_gr": {"raw": 65535},
         "golden_gb_gr": 0}})",
     {{25, {0x00}}, {38, {0x84}}},
     4954},
    // Negative codes are two's complement words; bytes 13, 18, 19 stay erased and are
    // summed: bytes 13..19 add up to 0x51F.
    {"AutoFocusSigned",
     R"({"auto_focus": {"infinity": -10, "macro": 300}})",
     {{12, {0x01, 0xFF, 0xFF, 0xF6, 0x01, 0x2C, 0xFF, 0xFF, 0x1F}}},
     4954},
    {"ModuleInfoChecksumGiven",
     R"({"module_info": {"module_id": 1, "lens_id": 2, "vcm_id": 3, "ois_vendor_id": 4,
         "year": 24, "month": 12, "day": 31, "checksum": 7}})",
     {{0, {0x01, 0x01, 0x02, 0x03, 0x04, 0x18, 0x0C, 0x1F, 0x07, 0xFF}}},
     4954},
    {"DualCameraFillAndShortDump",
     R"({"dual_camera": {"fill": 1}, "size": 4000})",
     {{2806, {0x01, 0x01}}, {3999, {0x01}}},
     4000},
};

TEST_F(Tool, BuildWritesTheDescribedBytes)
{
    for (const build_case &c : BUILD_CASES) {
        SCOPED_TRACE(c.name);
        // Opening the file again empties it, so nothing of a longer description from an earlier
        // case remains.
        std::ofstream(dir_ / "d.json") << c.description;
        const tool_run r = tool({"build", "d.json", "-o", "d.bin"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string dump = slurp(dir_ / "d.bin");
        // Must hold before the iterators below are formed; an offset beyond the end of a dump that
        // is too short would be undefined.
        ASSERT_EQ(dump.size(), c.size);
        for (const auto &[offset, expected] : c.bytes) {
            // The copy turns chars into unsigned bytes, so an erased byte compares as 255 even
            // where char is signed and holds -1.
            const std::vector<uint8_t> got(dump.begin() + static_cast<long>(offset),
                                           dump.begin() +
                                               static_cast<long>(offset + expected.size()));
            EXPECT_EQ(got, expected) << "at " << offset;
        }
    }
}

// The dual-camera sum takes in its flag and the blob: 1 + 2048 * 0x10 = 0x8001.
TEST_F(Tool, BuildBlobFromFileOnTopOfABase)
{
    std::ofstream(dir_ / "blob.bin", std::ios::binary) << std::string(2048, '\x10');
    // The base fills the blob with 2 and gives the size; the description built on it names a file
    // for the same block. Finding 0x10 in the dump shows that the file wins over the inherited
    // fill.
    std::ofstream(dir_ / "base.json") << R"({"dual_camera": {"fill": 2}, "size": 4954})";
    std::ofstream(dir_ / "d.json")
        << R"({"base": "base.json", "dual_camera": {"file": "blob.bin"}})";
    ASSERT_EQ(tool({"build", "d.json", "-o", "d.bin"}).status, 0);
    const std::string dump = slurp(dir_ / "d.bin");
    // The blob follows the flag at 2806 and takes up bytes 2807 to 4854, so the checksum is at
    // 2807 + 2048 = 4855.
    EXPECT_EQ(dump.substr(2807, 2048), std::string(2048, '\x10'));
    // Only the low byte of the sum 0x8001 is stored. Without the flag in the sum it would be 0x00.
    EXPECT_EQ(static_cast<uint8_t>(dump[4855]), 0x01);
}

// Rebuilds each sample from its description and compares the whole files. This keeps dumps and
// descriptions in step, and covers the offsets that BUILD_CASES does not list.
TEST_F(Tool, SampleDumpsMatchTheirDescriptions)
{
    for (const char *name : {"valid", "erased", "corrupt_wb", "short"}) {
        SCOPED_TRACE(name);
        const tool_run r =
            tool({"build", std::string(ZORBEL_SAMPLE_SOURCE_DIR) + "/" + name + ".json", "-o",
                  "again.bin"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(slurp(dir_ / "again.bin"), slurp(sample(name)));
    }
}

TEST_F(Tool, PageShowsSixHeatmapsInABrowser)
{
    if (!on_path("chromium")) {
        GTEST_SKIP() << "chromium is not installed (Debian package chromium): the page was "
                        "not rendered";
    }
    const tool_run r = tool({"inspect", "--html", "page.html", sample("valid"), sample("erased")});
    // The erased dump makes the status 1, yet the page is written: a failing dump is a result to
    // show, not a reason to stop.
    ASSERT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("\nHTML page: page.html\n"), std::string::npos);
    const std::string page = slurp(dir_ / "page.html");
    // The page must not contain a web address, not even as plain text, so that it can be opened
    // without a network.
    EXPECT_EQ(page.find("http:"), std::string::npos);
    EXPECT_EQ(page.find("https:"), std::string::npos);

    const tool_run browser = render_page(dir_, dir_ / "page.html");
    ASSERT_EQ(browser.status, 0) << browser.err;
    const std::string &dom = browser.out;
    for (const char *map : {"lens_shading-r", "lens_shading-gr", "lens_shading-gb",
                            "lens_shading-b", "pdaf-left", "pdaf-right"}) {
        SCOPED_TRACE(map);
        // The number at the end of the id is the dump's place on the command line, from 0.
        // cells_in gives -1 for an element that is missing, so the 0 expected for the second dump
        // also proves that its empty map is on the page.
        EXPECT_EQ(cells_in(dom, std::string(map) + "-0"), 221);
        // The erased dump decodes nothing: its maps say so and hold no cell.
        EXPECT_EQ(cells_in(dom, std::string(map) + "-1"), 0);
    }
    // Ties the drawing to the decoded data: 3400 is the corner value that the lens shading mesh r
    // of the valid sample holds in cell 0.
    EXPECT_NE(dom.find("title=\"row 0, column 0: 3400\""), std::string::npos);
    EXPECT_NE(dom.find("class=\"heatmap empty\""), std::string::npos);
}

} // namespace
