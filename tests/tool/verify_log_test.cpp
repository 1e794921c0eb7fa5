// verify-log end to end: captures that the platform's own log formatter writes of the
// tool's own inspect of a dump, in every format and modifier; captures put together
// line by line as the device's viewer saves them; the aligned comparison's report with
// its block summary, cut captures, several runs, and input errors.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "logcat_captures.h"

namespace {

using namespace logcat_captures;

// The tag format's start of a line. library_lines selects by it and cuts it off, so that brief and
// threadtime can put their own prefix on the same text.
constexpr const char LOG_PREFIX[] = "E/zorbel: ";
// Both verdicts are whole lines with their line end, because the tests match them with ends_with:
// nothing may follow the verdict in the text report.
constexpr const char SAME[] = "Verdict: same EEPROM and same decisions\n";
constexpr const char NOT_SAME[] = "Verdict: not the same: another EEPROM, or other decisions\n";
// The exit statuses: the same, not the same, an input error, the capture cut short.
constexpr int SAME_STATUS = 0;
constexpr int NOT_SAME_STATUS = 1;
constexpr int INPUT_ERROR_STATUS = 2;
// This status needs the lines before the cut to agree. A capture that is cut and also differs
// before the cut gives NOT_SAME_STATUS, as CutCaptureIsIncomplete checks with corrupt_wb.
constexpr int INCOMPLETE_STATUS = 4;
// valid.bin's run: 147 log entries, as the viewer shows them 147 lines of text.
constexpr size_t VALID_LINES = 147;
// Kept apart from VALID_LINES because it counts something else: the written captures hold one line
// of another tag for each log entry, so this is the number of skipped lines the report must give.
constexpr size_t VALID_ENTRIES = 147;

// Fixture for the verify-log tests. A test gets capture text either from the formatter's output
// (written) or from library_lines passed through brief or threadtime, then hands it to verify or
// verify_json, which store it in the test's directory and run the tool on it.
class VerifyLog : public Captures {
  protected:
    // The library's lines of one run, as inspect --log prints them, without the prefix.
    std::vector<std::string> library_lines(const std::string &dump)
    {
        // The expected lines come from running the tool on the dump, not from a stored list, so
        // captures built from them follow the library's wording and source line numbers when those
        // change.
        const tool_run r = tool({"inspect", "--log", dump});
        std::vector<std::string> lines;
        size_t start = 0;
        while (start < r.out.size()) {
            const size_t end = r.out.find('\n', start);
            const std::string line = r.out.substr(start, end - start);
            // Output lines without the prefix are dropped, so index i of the result is the
            // library's line i + 1, the number the reports use for the workstation's side.
            if (line.starts_with(LOG_PREFIX)) {
                lines.push_back(line.substr(std::string(LOG_PREFIX).size()));
            }
            start = end + 1;
        }
        return lines;
    }

    // One line as the brief format shows it, with a fixed pid. There is no time in it, so a run
    // built from these lines has a null start_time in the JSON report.
    static std::string brief(const std::string &text)
    {
        return "E/zorbel  ( 1234): " + text + "\n";
    }
    // One line as the threadtime format shows it, ended with CRLF. The time is the same for each
    // line, so captures built this way can't be used to check a run's first and last times;
    // RunsAndTheRunCompared uses written for that.
    static std::string threadtime(const std::string &text)
    {
        return "12-22 16:51:29.123  1234  1240 E zorbel  : " + text + "\r\n";
    }

    // Writes the capture and runs verify-log on it. The tool gets the bare name capture.txt, which
    // is also the name the reports and errors are expected to show. Each call replaces the file of
    // the call before, and the last one stays for a test that wants to read it again.
    tool_run verify(const std::string &dump, const std::string &capture,
                    const std::vector<std::string> &extra = {})
    {
        // Binary mode keeps CRLF and UTF-16 bytes as the test made them. The stream is a
        // temporary, so it's flushed and closed at the end of this statement, before the tool
        // opens the file.
        std::ofstream(dir_ / "capture.txt", std::ios::binary) << capture;
        std::vector<std::string> args = {"verify-log", dump, "capture.txt"};
        args.insert(args.end(), extra.begin(), extra.end());
        return tool(args);
    }

    // Runs verify with --json, checks the exit status and that the error output is empty, and
    // returns the parsed report. Output that isn't JSON makes json::parse throw, which fails the
    // test. The status is passed in because differing and incomplete captures give a report too.
    json verify_json(const std::string &dump, const std::string &capture, int status,
                     std::vector<std::string> extra = {})
    {
        // The list is taken by value, so adding the option here doesn't change the caller's
        // arguments.
        extra.emplace_back("--json");
        const tool_run r = verify(dump, capture, extra);
        EXPECT_EQ(r.status, status) << r.err;
        EXPECT_EQ(r.err, "");
        return json::parse(r.out);
    }
};

// Returns the line with its line end, so expected strings must hold the newline too. For a text
// without a newline, npos + 1 wraps to 0 and the result is empty.
std::string first_line(const std::string &text)
{
    return text.substr(0, text.find('\n') + 1);
}

// The line from the first that starts with `start` to its end.
std::string line_starting(const std::string &text, const std::string &start)
{
    // The newline in front ties the match to the start of a line, which also means that the very
    // first line of the text is not found. The + 1 below steps over that newline, and a missing
    // line gives an empty string, so the caller's starts_with check fails and doesn't read past
    // the end.
    const size_t at = text.find("\n" + start);
    return at == std::string::npos ? "" : first_line(text.substr(at + 1));
}

// Every format and modifier the platform's formatter writes, of the tool's own run of
// valid.bin: the same run, with other tags' lines where the format shows tags.
TEST_F(VerifyLog, EveryFormatAndModifierOfThePlatformFormatterIsTheSame)
{
    const fs::path doc = runs_document({sample("valid")});
    // Each format is combined with each modifier by joining the two names, and the format's row
    // tells what to expect: whether tags and times are shown and on which line the first text
    // stands. Other tags' lines are written only if the format shows tags, since without tags the
    // tool has no way to skip them.
    for (const format_row &f : FORMATS) {
        for (const modifier_row &m : MODIFIERS) {
            const std::string format = std::string(f.name) + m.name;
            SCOPED_TRACE(format);
            const tool_run r = verify(sample("valid"), written(doc, format, f.tag));
            EXPECT_EQ(r.status, SAME_STATUS) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(first_line(r.out),
                      "Capture capture.txt: " + std::string(f.name) + " format, UTF-8; " +
                          (f.tag ? std::to_string(VALID_ENTRIES) + " lines of other tags skipped"
                                 : "the format shows no tags: the capture is taken as filtered "
                                   "to the library's tag zorbel") +
                          "\n");
            const std::string run = line_starting(r.out, "  run 1: ");
            EXPECT_TRUE(run.starts_with("  run 1: capture lines " +
                                        std::to_string(f.first_text_line) + " to "))
                << run;
            // The space in front makes the number match as a whole: 1147 lines would not pass for
            // 147.
            EXPECT_NE(run.find(" " + std::to_string(VALID_LINES) + " lines"), std::string::npos)
                << run;
            // Compares the search result with the row's flag, so it fails both ways: when a format
            // with times lacks them in the report, and when a format without times shows some.
            EXPECT_EQ(run.find(std::string(", ") + m.time + " to ") != std::string::npos, f.time)
                << run;
            EXPECT_TRUE(run.ends_with(", compared\n")) << run;
            // The count and the verdict are matched as one piece, so the report can't list a
            // difference between them.
            EXPECT_TRUE(r.out.ends_with(std::string("Lines that differ (line numbers and pointers "
                                                    "aside): 0\n") +
                                        SAME))
                << r.out;
        }
    }
}

// A Windows shell's redirect of adb's output (UTF-16 LE, CRLF), from a file and from
// standard input.
TEST_F(VerifyLog, Utf16CaptureFromAFileAndStandardInput)
{
    const fs::path doc = runs_document({sample("valid")});
    // Line ends are changed before the encoding. Done the other way round, single bytes would be
    // put between the two-byte units and the text after them would no longer decode.
    const std::string bytes = utf16(crlf(written(doc, "threadtime", true)), true);
    const tool_run file = verify(sample("valid"), bytes);
    EXPECT_EQ(file.status, SAME_STATUS) << file.err;
    EXPECT_EQ(first_line(file.out), "Capture capture.txt: threadtime format, UTF-16 LE; 147 "
                                    "lines of other tags skipped\n");
    // Reads the capture.txt that verify has just written, this time as standard input, with - in
    // place of the path. It has to come after that call.
    const tool_run input =
        tool({"verify-log", sample("valid"), "-"}, (dir_ / "capture.txt").string());
    EXPECT_EQ(input.status, SAME_STATUS) << input.err;
    EXPECT_EQ(first_line(input.out), "Capture standard input: threadtime format, UTF-16 LE; 147 "
                                     "lines of other tags skipped\n");
    EXPECT_TRUE(input.out.ends_with(SAME));
}

// Captures as the viewer saves them, put together line by line: brief with the pid,
// threadtime with CRLF line ends, and the tool's own inspect --log.
TEST_F(VerifyLog, CapturesPutTogetherByLine)
{
    const std::vector<std::string> lines = library_lines(sample("valid"));
    ASSERT_EQ(lines.size(), VALID_LINES);
    for (auto format : {&VerifyLog::brief, &VerifyLog::threadtime}) {
        std::string capture = "--------- beginning of main\n";
        for (const std::string &l : lines) {
            capture += format(l);
        }
        const tool_run r = verify(sample("valid"), capture);
        EXPECT_EQ(r.status, SAME_STATUS) << r.err;
        EXPECT_NE(r.out.find("\nRuns of the library in the capture: 1; compared: run 1 (the "
                             "last)\n  run 1: capture lines 2 to 148, 147 lines"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("\nWorkstation: " + sample("valid") +
                             " through the library (x86-64), 147 lines\n"),
                  std::string::npos);
        EXPECT_TRUE(r.out.ends_with(SAME)) << r.out;
    }
    const tool_run own = verify(sample("valid"), tool({"inspect", "--log", sample("valid")}).out);
    EXPECT_EQ(own.status, SAME_STATUS) << own.err;
    // The first 42 characters end just after the count of skipped lines, 0, since the tool's own
    // output holds no other tag. The words after the count are left unchecked.
    EXPECT_EQ(first_line(own.out).substr(0, 42), "Capture capture.txt: tag format, UTF-8; 0 ");
}

// Another build of the library logs other source line numbers: only the last run counts.
TEST_F(VerifyLog, LastRunWithOtherLineNumbers)
{
    std::string capture;
    for (const std::string &l : library_lines(sample("erased"))) {
        capture += brief(l);
    }
    capture += "I/other   (  999): a line of another tag\n";
    // Capture lines count from 1: the first run's lines, then the one line of the other tag, then
    // the next line. With erased.bin's 17 lines that is 1 + 17 + 1 = 19.
    const size_t first_of_last = 1 + library_lines(sample("erased")).size() + 1;
    for (std::string l : library_lines(sample("valid"))) {
        // "<SENSOR><ERROR> name: 28: text" as "<SENSOR><ERROR> name: 1028: text".
        const size_t number = l.find(": ") + 2;
        // Only the number between the name and the next colon is replaced, so the text on both
        // sides of it stays equal and the comparison has nothing but the line number to look past.
        if (l.starts_with("<SENSOR><ERROR> ")) {
            l.replace(number, l.find(':', number) - number, "1028");
        }
        capture += brief(l);
    }
    const json d = verify_json(sample("valid"), capture, SAME_STATUS);
    EXPECT_EQ(d["schema_version"], 3);
    EXPECT_EQ(d["capture_format"], "brief");
    EXPECT_EQ(d["other_tag_lines"], 1);
    EXPECT_EQ(d["runs_in_capture"], 2);
    EXPECT_EQ(d["compared_run"], 2);
    EXPECT_EQ(d["run_starts_at_capture_line"], first_of_last);
    EXPECT_EQ(d["runs"][1]["start_time"], nullptr);
    EXPECT_EQ(d["same"], true);
    EXPECT_EQ(d["exit_status"], 0);
    EXPECT_EQ(d["verdict"], "same EEPROM and same decisions");
}

// The device's white-balance block passed its checksum; the workstation's dump fails it.
TEST_F(VerifyLog, CaptureOfAnotherDump)
{
    std::string capture;
    for (const std::string &l : library_lines(sample("valid"))) {
        capture += threadtime(l);
    }
    const json d = verify_json(sample("corrupt_wb"), capture, NOT_SAME_STATUS);
    EXPECT_EQ(d["same"], false);
    EXPECT_EQ(d["verdict"], "not the same: another EEPROM, or other decisions");
    EXPECT_EQ(d["device_lines"], 147);
    EXPECT_EQ(d["workstation_lines"], 142);
    // Blocks are listed in the order of the text report, module info first, so index 1 is white
    // balance.
    EXPECT_EQ(d["blocks"][1]["summary"], "white balance: device valid, workstation corrupt");
    // Line 13 is the white-balance checksum's summary: stored 89 against 90.
    const std::vector<std::string> device = library_lines(sample("valid"));
    const std::vector<std::string> workstation = library_lines(sample("corrupt_wb"));
    ASSERT_TRUE(device[12].ends_with(": s5k3l8_Checksum, 0x1a~0x25 sum:857, pos:38, buf: 89"))
        << device[12];
    ASSERT_TRUE(workstation[12].ends_with(": s5k3l8_Checksum, 0x1a~0x25 sum:857, pos:38, buf: 90"))
        << workstation[12];
    // Stops the test here if there are fewer than two entries, because indexing a const json array
    // past its end is undefined behaviour.
    ASSERT_GE(d["differences"].size(), 2u);
    // This capture has no divider and no other tags, so capture line and library line are the same
    // number, 13 on both sides.
    EXPECT_EQ(d["differences"][0], json({{"kind", "changed"},
                                         {"capture_line", 13},
                                         {"workstation_line", 13},
                                         {"device", device[12]},
                                         {"workstation", workstation[12]},
                                         {"squashed", false},
                                         {"earlier_state", nullptr}}));
    EXPECT_EQ(d["differences"][1]["workstation"], workstation[13]);
    // The spelling faild is what the library logs, so it must stay as it is for the line to match.
    EXPECT_TRUE(workstation[13].ends_with(": s5k3l8_eeprom_Checksum faild")) << workstation[13];

    const tool_run text = verify(sample("corrupt_wb"), capture);
    EXPECT_EQ(text.status, NOT_SAME_STATUS);
    EXPECT_NE(text.out.find("\n  changed, capture line 13, workstation line 13:\n"
                            "    device:      " +
                            device[12] + "\n    workstation: " + workstation[12] + "\n"),
              std::string::npos)
        << text.out;
    EXPECT_TRUE(text.out.ends_with(NOT_SAME));
}

// One line removed from the middle of a capture: one missing line, between the lines
// around it.
TEST_F(VerifyLog, OneLineRemovedFromTheMiddle)
{
    const fs::path doc = runs_document({sample("valid")});
    // Workstation line 26, the lens-shading checksum's "good", is capture line 52; the
    // library's line before it is capture line 50.
    const std::string good =
        "<SENSOR><ERROR> s5k3l8_vorn_checksum: 70: s5k3l8_eeprom_Checksum good";
    const std::string capture = without_lines(written(doc, "threadtime", true), {52});
    const tool_run r = verify(sample("valid"), capture);
    EXPECT_EQ(r.status, NOT_SAME_STATUS) << r.err;
    // Missing means that the workstation logged the line and the device's capture lacks it; extra
    // is the reverse. Matching the end of the report shows that removing one line doesn't shift
    // the lines after it into further differences.
    EXPECT_TRUE(r.out.ends_with("Lines that differ (line numbers and pointers aside): 1 (0 "
                                "changed, 0 extra, 1 missing)\n"
                                "  missing, after capture line 50: workstation line 26\n"
                                "    26: " +
                                good + "\n" + NOT_SAME))
        << r.out;
    const json d = verify_json(sample("valid"), capture, NOT_SAME_STATUS);
    EXPECT_EQ(d["lines_differing"], 1);
    EXPECT_EQ(d["differences"], json::array({json({{"kind", "missing"},
                                                   {"capture_line", 50},
                                                   {"workstation_line", 26},
                                                   {"device", nullptr},
                                                   {"workstation", good},
                                                   {"squashed", false},
                                                   {"earlier_state", nullptr}})}));
    EXPECT_EQ(d["incomplete"], nullptr);
}

// The device's module has an empty lens-shading block; the workstation's dump is valid.
TEST_F(VerifyLog, EmptyBlockGivesItsSummary)
{
    const fs::path device_doc =
        runs_document({valid_but("lsc_empty", R"("lens_shading": {"flag": 0})")});
    const std::string capture = written(device_doc, "brief", false);
    const tool_run r = verify(sample("valid"), capture);
    EXPECT_EQ(r.status, NOT_SAME_STATUS) << r.err;
    const std::string blocks = "Blocks, from the lines each side logged:\n"
                               "  module info: valid on both sides\n"
                               "  white balance: valid on both sides\n"
                               "  lens shading: device empty, workstation valid\n"
                               "  auto focus: valid on both sides\n"
                               "  PDAF: valid on both sides\n"
                               "  dual camera: valid on both sides\n"
                               "Lines that differ (line numbers and pointers aside): 63 (2 "
                               "changed, 1 extra, 60 missing)\n"
                               "  missing, after capture line 24: workstation lines 24 to 27\n";
    EXPECT_NE(r.out.find("\n" + blocks), std::string::npos) << r.out;
    // The lens-shading step's one line in place of the workstation's 61: its first matrix
    // line changed, the other 56 missing, five of them shown.
    EXPECT_NE(r.out.find("\n  changed, capture line 25, workstation line 28:\n"
                         "    device:      <SENSOR><ERROR> s5k3l8_vorn_eeprom_format_lensshading: "
                         "74: LSC : empty or invalid data\n"
                         "    workstation: <SENSOR><ERROR> s5k3l8_vorn_eeprom_format_lensshading: "
                         "98: EEPROM: s5k3l8_matrix MESH R MATRIX\n"
                         "  missing, after capture line 25: workstation lines 29 to 84\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\n    ... 51 more\n"), std::string::npos);
    EXPECT_NE(r.out.find("\n  extra, after workstation line 146: capture line 89\n"
                         "    89: <SENSOR><ERROR> s5k3l8_vorn_eeprom_format_calibration_data: 66: "
                         "failed. OTP ERROR. 0x10\n"),
              std::string::npos)
        << r.out;
    const json d = verify_json(sample("valid"), capture, NOT_SAME_STATUS);
    // The two states carry this block's difference. Its own lines_differing stays 0 although the
    // whole report counts 63.
    EXPECT_EQ(d["blocks"][2], json({{"block", "lens_shading"},
                                    {"device", "empty"},
                                    {"workstation", "valid"},
                                    {"summary", "lens shading: device empty, workstation valid"},
                                    {"value_differences", json::array()},
                                    {"lines_differing", 0}}));
    // The JSON report has one entry for each differing line, where the text report joins
    // neighbouring missing lines into one range.
    EXPECT_EQ(d["differences"].size(), 63u);
}

// A capture cut short (head -100): inside the lens-shading step, the lines it holds the
// workstation's first.
TEST_F(VerifyLog, CutCaptureIsIncomplete)
{
    const fs::path doc = runs_document({sample("valid")});
    const std::string whole = written(doc, "threadtime", true);
    const std::string cut = first_lines(whole, 100);
    const tool_run r = verify(sample("valid"), cut);
    EXPECT_EQ(r.status, INCOMPLETE_STATUS) << r.err;
    EXPECT_NE(r.out.find("\n  lens shading: device cut short, workstation valid\n"
                         "  auto focus: device not reached, workstation valid\n"
                         "  PDAF: device not reached, workstation valid\n"
                         "  dual camera: device not reached, workstation valid\n"
                         "Run incomplete: the capture ends at line 100, in "
                         "s5k3l8_vorn_eeprom_format_lensshading; the workstation's run goes on "
                         "for 97 lines, from its line 51\n"
                         "Lines that differ (line numbers and pointers aside): 0\n"
                         "Verdict: incomplete: the capture ends in "
                         "s5k3l8_vorn_eeprom_format_lensshading; the same up to there\n"),
              std::string::npos)
        << r.out;
    const json d = verify_json(sample("valid"), cut, INCOMPLETE_STATUS);
    EXPECT_EQ(d["incomplete"], json({{"last_step", "s5k3l8_vorn_eeprom_format_lensshading"},
                                     {"last_capture_line", 100},
                                     {"lines_not_reached", 97},
                                     {"first_line_not_reached", 51},
                                     {"format_call_complete", false},
                                     {"cut_line", nullptr},
                                     {"cut_line_starts_next", false}}));
    EXPECT_EQ(d["same"], false);
    EXPECT_EQ(d["exit_status"], INCOMPLETE_STATUS);

    // Cut short, and another dump's lines before the cut: not the same.
    const json other = verify_json(sample("corrupt_wb"), cut, NOT_SAME_STATUS);
    // The incomplete part is still filled in when a difference before the cut decides the verdict
    // and the exit status.
    EXPECT_EQ(other["incomplete"]["last_step"], "s5k3l8_vorn_eeprom_format_lensshading");
    EXPECT_EQ(other["differences"][0]["kind"], "changed");
    EXPECT_EQ(other["differences"][0]["capture_line"], 26);

    // The capture ends before the items query, the last line: the format call is whole.
    const tool_run items =
        verify(sample("valid"), first_lines(written(doc, "threadtime", false), 147));
    EXPECT_EQ(items.status, INCOMPLETE_STATUS) << items.err;
    EXPECT_NE(items.out.find("\nRun incomplete: the capture ends at line 147, after the format "
                             "call's last step (s5k3l8_vorn_eeprom_format_arcsoft); the items "
                             "query's 1 line, from the workstation's line 147, are not in it: "
                             "the host had not queried the items when the capture was taken\n"),
              std::string::npos)
        << items.out;
    // The last block must count as valid and not as cut short, because the lines that decide it
    // were logged before the items query.
    EXPECT_NE(items.out.find("\n  dual camera: valid on both sides\n"), std::string::npos);
}

// Two runs, erased.bin's then valid.bin's, with their times; --run picks one.
TEST_F(VerifyLog, RunsAndTheRunCompared)
{
    const fs::path doc = runs_document({sample("erased"), sample("valid")});
    const std::string capture = written(doc, "threadtime", true);
    // The 17 library lines stand on every second line from 2, so the last is on 2 + 2 x 16 = 34.
    // Time moves on by 1 ms a line, from .123 to .155. Neither run's string holds the word
    // compared, so the checks below can put it after whichever run was picked.
    const std::string run_1 =
        "  run 1: capture lines 2 to 34, 17 lines, 12-22 16:51:29.123 to 12-22 16:51:29.155";
    const std::string run_2 =
        "  run 2: capture lines 36 to 329, 147 lines, 12-22 16:51:29.157 to 12-22 16:51:29.449";
    const tool_run last = verify(sample("valid"), capture);
    EXPECT_EQ(last.status, SAME_STATUS) << last.err;
    EXPECT_NE(last.out.find("\nRuns of the library in the capture: 2; compared: run 2 (the "
                            "last)\n" +
                            run_1 + "\n" + run_2 + ", compared\n"),
              std::string::npos)
        << last.out;

    const tool_run first = verify(sample("erased"), capture, {"--run", "1"});
    EXPECT_EQ(first.status, SAME_STATUS) << first.err;
    EXPECT_NE(first.out.find("\nRuns of the library in the capture: 2; compared: run 1 (--run)\n" +
                             run_1 + ", compared\n" + run_2 + "\n"),
              std::string::npos)
        << first.out;
    // A run that a later one follows is whole: what it lacks is missing, not cut short.
    const json other = verify_json(sample("valid"), capture, NOT_SAME_STATUS, {"--run", "1"});
    EXPECT_EQ(other["incomplete"], nullptr);
    EXPECT_EQ(other["compared_run"], 1);

    // The log lost the first run's start: its other lines are counted, not compared.
    const tool_run lost = verify(sample("valid"), without_lines(capture, {2}));
    EXPECT_EQ(lost.status, SAME_STATUS) << lost.err;
    EXPECT_NE(lost.out.find("\nRuns of the library in the capture: 1; compared: run 1 (the last)\n"
                            "  before run 1: 16 lines of a run whose start the log no longer "
                            "held, not compared\n"),
              std::string::npos)
        << lost.out;

    // Refused before the run: the device root is not even made.
    for (const char *number : {"3", "0"}) {
        SCOPED_TRACE(number);
        const tool_run past =
            verify(sample("valid"), capture, {"--run", number, "--device-root", "unused"});
        EXPECT_EQ(past.status, INPUT_ERROR_STATUS);
        EXPECT_EQ(past.out, "");
        EXPECT_FALSE(fs::exists(dir_ / "unused"));
    }
    // The two numbers fail for different reasons: 3 is wrong only for this capture, so the message
    // gives its count of runs, while 0 is no run number in any capture.
    EXPECT_EQ(verify(sample("valid"), capture, {"--run", "3"}).err,
              "zorbel-otp: --run 3: the capture holds 2 runs of the library\n");
    EXPECT_EQ(verify(sample("valid"), capture, {"--run", "0"}).err,
              "zorbel-otp: --run: expected a run number, 1 or more, got 0\n");
}

// An empty dump: the library refuses the buffer and prints its pointer, which the
// device prints its own way.
TEST_F(VerifyLog, PointerValuesAside)
{
    {
        // Opening the stream is enough to create a file of 0 bytes, and the inner scope closes it
        // before the tool reads it.
        const std::ofstream empty(dir_ / "empty.bin");
    }
    std::string capture;
    for (std::string l : library_lines("empty.bin")) {
        const size_t at = l.find("Buff pointer ");
        if (at != std::string::npos) {
            // 13 is the length of "Buff pointer " with its space, so the replaced part runs from
            // the pointer's first character up to the next space.
            l.replace(at + 13, l.find(' ', at + 13) - (at + 13), "0x0");
        }
        capture += brief(l);
    }
    // Makes sure the pointer was really replaced; without this the test could pass on a capture
    // that never held the device's form.
    ASSERT_NE(capture.find("Buff pointer 0x0 buffer size 0"), std::string::npos) << capture;
    EXPECT_EQ(verify("empty.bin", capture).status, SAME_STATUS);
}

// Each is named in one line, and the device's files are left as they were.
TEST_F(VerifyLog, InputErrors)
{
    const std::string no_start = " but no start of a run (a line \"<SENSOR><ERROR> "
                                 "s5k3l8_vorn_eeprom_format_calibration_data: N: Enter\"): the "
                                 "device's log no longer held it, or the capture began after it";
    // A library line that is an Enter but of another function, so it must not be taken for the
    // start of a run.
    const std::string checksum = "<SENSOR><ERROR> s5k3l8_vorn_checksum: 61: Enter";
    // Here path is the argument given to the tool and err is its message without the program's
    // name. In the thread format no tag is shown, so that case expects "of the library" where the
    // others say "of the tag zorbel".
    const struct {
        const char *name;
        std::string capture;
        std::string path;
        std::string err;
    } cases[] = {
        {"NoFormat", "hello\n", "capture.txt",
         "capture.txt: not in a log format known to the tool (brief, process, tag, thread, raw, "
         "time, threadtime or long); line 1: \"hello\""},
        {"OtherTagsOnly", "--------- beginning of main\nI/other   (  999): no library here\n",
         "capture.txt", "capture.txt: no line of the tag zorbel in the capture"},
        {"NoStart", "I/other   (  999): x\n" + brief(checksum), "capture.txt",
         "capture.txt: 1 line of the tag zorbel from line 2 on," + no_start},
        {"NoStartOnStandardInput", threadtime(checksum), "-",
         "standard input: 1 line of the tag zorbel from line 1 on," + no_start},
        {"ThreadNoStart", "E( 2317: 2404) " + checksum + "\n", "capture.txt",
         "capture.txt: 1 line of the library from line 1 on," + no_start},
        {"Missing", "", "nothing.txt", "nothing.txt: no such file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Written for each case, also for Missing, whose path names another file, so that the tool
        // can be given an existing file as standard input each time. Only the case with - as its
        // path names standard input in its error.
        std::ofstream(dir_ / "capture.txt", std::ios::binary) << c.capture;
        const tool_run r =
            tool({"verify-log", sample("valid"), c.path}, (dir_ / "capture.txt").string());
        EXPECT_EQ(r.status, INPUT_ERROR_STATUS);
        EXPECT_EQ(r.err, "zorbel-otp: " + c.err + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(property_file(STATUS)));
    }
}

} // namespace
