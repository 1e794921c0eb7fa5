// verify-log on captures made from the tool's own log lines, rewritten as the device's
// log viewer saves them in its brief and threadtime formats.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tool_runner.h"

namespace {

using namespace tool_runner;

constexpr const char LOG_PREFIX[] = "E/zorbel: ";

class VerifyLog : public Tool {
  protected:
    // The library's lines of one run, as inspect --log prints them, without the prefix.
    std::vector<std::string> library_lines(const std::string &dump)
    {
        const tool_run r = tool({"inspect", "--log", dump});
        std::vector<std::string> lines;
        size_t start = 0;
        while (start < r.out.size()) {
            const size_t end = r.out.find('\n', start);
            const std::string line = r.out.substr(start, end - start);
            if (line.starts_with(LOG_PREFIX)) {
                lines.push_back(line.substr(std::string(LOG_PREFIX).size()));
            }
            start = end + 1;
        }
        return lines;
    }

    static std::string brief(const std::string &text)
    {
        return "E/zorbel  ( 1234): " + text + "\n";
    }
    static std::string threadtime(const std::string &text)
    {
        return "12-22 16:51:29.123  1234  1240 E zorbel  : " + text + "\r\n";
    }

    tool_run verify(const std::string &dump, const std::string &capture,
                    const std::vector<std::string> &extra = {})
    {
        std::ofstream(dir_ / "capture.txt", std::ios::binary) << capture;
        std::vector<std::string> args = {"verify-log", dump, "capture.txt"};
        args.insert(args.end(), extra.begin(), extra.end());
        return tool(args);
    }
};

TEST_F(VerifyLog, SameDumpInBothFormats)
{
    const std::vector<std::string> lines = library_lines(sample("valid"));
    ASSERT_EQ(lines.size(), 147u);
    for (auto format : {&VerifyLog::brief, &VerifyLog::threadtime}) {
        std::string capture = "--------- beginning of main\n";
        for (const std::string &l : lines) {
            capture += format(l);
        }
        const tool_run r = verify(sample("valid"), capture);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "Capture capture.txt: 1 run(s) of the library; the last starts at "
                         "line 2, 147 lines\n"
                         "Workstation: " +
                             sample("valid") +
                             " through the library (x86-64), 147 lines\n"
                             "Lines that differ (line numbers and pointers aside): 0\n"
                             "Verdict: same EEPROM and same decisions\n");
    }
}

// Only the last run counts; another build of the library logs other line numbers.
TEST_F(VerifyLog, LastRunWithOtherLineNumbers)
{
    std::string capture;
    for (const std::string &l : library_lines(sample("erased"))) {
        capture += brief(l);
    }
    capture += "I/other   (  999): a line of another tag\n";
    const size_t first_of_last = 1 + library_lines(sample("erased")).size() + 1;
    for (std::string l : library_lines(sample("valid"))) {
        // "<SENSOR><ERROR> name: 28: text" as "<SENSOR><ERROR> name: 1028: text".
        const size_t number = l.find(": ") + 2;
        if (l.starts_with("<SENSOR><ERROR> ")) {
            l.replace(number, l.find(':', number) - number, "1028");
        }
        capture += brief(l);
    }
    const tool_run r = verify(sample("valid"), capture, {"--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    const json d = json::parse(r.out);
    EXPECT_EQ(d["schema_version"], 2);
    EXPECT_EQ(d["runs_in_capture"], 2);
    EXPECT_EQ(d["run_starts_at_capture_line"], first_of_last);
    EXPECT_EQ(d["same"], true);
    EXPECT_EQ(d["verdict"], "same EEPROM and same decisions");
}

// The device's white-balance block passed its checksum; the workstation's dump fails it.
TEST_F(VerifyLog, CaptureOfAnotherDump)
{
    std::string capture;
    for (const std::string &l : library_lines(sample("valid"))) {
        capture += threadtime(l);
    }
    const tool_run r = verify(sample("corrupt_wb"), capture, {"--json"});
    EXPECT_EQ(r.status, 1) << r.err;
    const json d = json::parse(r.out);
    EXPECT_EQ(d["same"], false);
    EXPECT_EQ(d["verdict"], "not the same: another EEPROM, or other decisions");
    EXPECT_EQ(d["device_lines"], 147);
    EXPECT_EQ(d["workstation_lines"], 142);
    // Line 13 is the white-balance checksum's summary: stored 89 against 90.
    const std::vector<std::string> device = library_lines(sample("valid"));
    const std::vector<std::string> workstation = library_lines(sample("corrupt_wb"));
    ASSERT_TRUE(device[12].ends_with(": s5k3l8_Checksum, 0x1a~0x25 sum:857, pos:38, buf: 89"))
        << device[12];
    ASSERT_TRUE(workstation[12].ends_with(": s5k3l8_Checksum, 0x1a~0x25 sum:857, pos:38, buf: 90"))
        << workstation[12];
    ASSERT_GE(d["first_differences"].size(), 2u);
    EXPECT_EQ(d["first_differences"][0], json({{"run_line", 13},
                                               {"capture_line", 13},
                                               {"device", device[12]},
                                               {"workstation", workstation[12]}}));
    EXPECT_TRUE(d["first_differences"][1]["workstation"].get<std::string>().ends_with(
        ": s5k3l8_eeprom_Checksum faild"));

    const tool_run text = verify(sample("corrupt_wb"), capture);
    EXPECT_EQ(text.status, 1);
    EXPECT_NE(text.out.find("\n  run line 13 (capture line 13):\n"
                            "    device:      " +
                            device[12] + "\n    workstation: " + workstation[12] + "\n"),
              std::string::npos)
        << text.out;
    EXPECT_TRUE(text.out.ends_with("\nVerdict: not the same: another EEPROM, or other "
                                   "decisions\n"));
}

// A run cut short on the device: the lines it lacks are differences too.
TEST_F(VerifyLog, CaptureEndsEarly)
{
    const std::vector<std::string> lines = library_lines(sample("valid"));
    std::string capture;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        capture += brief(lines[i]);
    }
    const json d = json::parse(verify(sample("valid"), capture, {"--json"}).out);
    EXPECT_EQ(d["lines_differing"], 1);
    EXPECT_EQ(d["first_differences"][0]["device"], nullptr);
    EXPECT_EQ(d["first_differences"][0]["capture_line"], nullptr);
    EXPECT_EQ(d["first_differences"][0]["workstation"], lines.back());
}

// An empty dump: the library refuses the buffer and prints its pointer, which the
// device prints its own way.
TEST_F(VerifyLog, PointerValuesAside)
{
    {
        const std::ofstream empty(dir_ / "empty.bin");
    }
    std::string capture;
    for (std::string l : library_lines("empty.bin")) {
        const size_t at = l.find("Buff pointer ");
        if (at != std::string::npos) {
            l.replace(at + 13, l.find(' ', at + 13) - (at + 13), "0x0");
        }
        capture += brief(l);
    }
    ASSERT_NE(capture.find("Buff pointer 0x0 buffer size 0"), std::string::npos) << capture;
    EXPECT_EQ(verify("empty.bin", capture).status, 0);
}

TEST_F(VerifyLog, InputErrors)
{
    const tool_run none = verify(sample("valid"), "--------- beginning of main\n"
                                                  "I/other   (  999): no library here\n");
    EXPECT_EQ(none.status, 2);
    const std::string enter = library_lines(sample("valid"))[0];
    ASSERT_TRUE(enter.starts_with("<SENSOR><ERROR> s5k3l8_vorn_eeprom_format_calibration_data: "))
        << enter;
    EXPECT_EQ(none.err, "zorbel-otp: capture.txt: no run of the library in the capture (no "
                        "line \"" +
                            enter + "\" under the tag zorbel)\n");
    const tool_run missing = tool({"verify-log", sample("valid"), "nothing.txt"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "zorbel-otp: nothing.txt: no such file\n");
    EXPECT_EQ(missing.out, "");
}

} // namespace
