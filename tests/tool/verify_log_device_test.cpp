// verify-log end to end on captures as a device gives them, written by the platform's own
// log formatter: repeats the log daemon squashed, bug reports and their zip, captures cut
// inside a line, UTF-16 without its mark, formats without tags holding other lines,
// earlier runs of the same process (--after), every run of a boot (--all-runs), and the
// values that differ in a block both sides found valid.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "logcat_captures.h"

namespace {

using namespace logcat_captures;

// Each verdict carries its own newline, so an ends_with check against one of them also proves that
// the tool prints nothing after the verdict.
constexpr char SAME[] = "Verdict: same EEPROM and same decisions\n";
constexpr char NOT_SAME[] = "Verdict: not the same: another EEPROM, or other decisions\n";
constexpr char EARLIER_STATE[] =
    "Verdict: not the same as a freshly loaded library, only in what earlier runs of the "
    "process left (--after DUMP replays their dumps first)\n";
// Exit statuses the tests expect. A run that differs only by what earlier runs left still exits
// with NOT_SAME_STATUS; the text of EARLIER_STATE is what sets it apart.
constexpr int SAME_STATUS = 0;
constexpr int NOT_SAME_STATUS = 1;
constexpr int INPUT_ERROR_STATUS = 2;
constexpr int INCOMPLETE_STATUS = 4;
// The message of the daemon's repeat line in valid.bin's squashed run. It occurs twice, once for
// each PDAF gain map: a map logs 13 equal rows, of which the first and the last are written and
// the 11 between them are squashed.
constexpr char REPEAT_TEXT[] = "uid=1047(cameraserver) identical 11 lines";

// Runs verify-log on a capture held in a string. Every verify call writes the same capture.txt in
// the test's folder, so a later call replaces the earlier capture, and a test that then feeds that
// file to standard input gets the bytes of its latest verify call.
class VerifyLogDevice : public Captures {
  protected:
    // The sample dumps in the test's folder, where the tool runs, so that the reports
    // name them as given.
    void SetUp() override
    {
        // The base fixture is set up before the copies are made, since they go into its folder,
        // dir_.
        Captures::SetUp();
        for (const char *name : {"valid", "short", "corrupt_wb"}) {
            fs::copy_file(sample(name), dir_ / (std::string(name) + ".bin"));
        }
    }

    // Builds the command as verify-log, then the caller's options and dump, then the capture as
    // the last argument. The vector is taken by value because it is edited here.
    tool_run verify(const std::string &capture, std::vector<std::string> args)
    {
        // Binary mode keeps the bytes as given, which the UTF-16 and CRLF captures depend on. The
        // stream is a temporary, destroyed at the end of this statement, so the file is flushed
        // and closed before the tool opens it.
        std::ofstream(dir_ / "capture.txt", std::ios::binary) << capture;
        args.insert(args.begin(), "verify-log");
        args.emplace_back("capture.txt");
        return tool(args);
    }
    // Shorthand for a check against one sample dump, named without its extension: "valid" becomes
    // valid.bin, the copy SetUp made.
    tool_run verify(const std::string &capture, const std::string &dump)
    {
        // The vector type is spelled out to select the overload above; a bare braced string could
        // also match this function, which would then call itself.
        return verify(capture, std::vector<std::string>{dump + ".bin"});
    }
    // Puts --json ahead of the caller's arguments, and verify then puts the subcommand ahead of
    // that. Standard error has to stay empty even when the status is not 0. Output that is not
    // JSON makes json::parse throw, which fails the test.
    json verify_json(const std::string &capture, std::vector<std::string> args, int status)
    {
        args.insert(args.begin(), "--json");
        const tool_run r = verify(capture, args);
        EXPECT_EQ(r.status, status) << r.err;
        EXPECT_EQ(r.err, "");
        return json::parse(r.out);
    }
    // The name exactly as verify passes it, because the reports repeat it. It is relative to dir_,
    // so a test that opens the file itself has to join the two.
    static std::string capture_path() { return "capture.txt"; }
};

// The line from the first that starts with `start` to its end.
std::string line_starting(const std::string &text, const std::string &start)
{
    // The search includes the preceding newline, so that `start` matches only at the beginning of
    // a line and not in the middle of one; the text's very first line has no newline before it and
    // is tested apart.
    const size_t at = text.starts_with(start) ? 0 : text.find("\n" + start);
    if (at == std::string::npos) {
        // An empty result makes the caller's comparison fail with the expected line shown, where
        // substr at npos would throw.
        return "";
    }
    const size_t first = at == 0 ? 0 : at + 1;
    // The count takes in the line's newline, which is why the expected values in the tests end
    // with one.
    return text.substr(first, text.find('\n', first) + 1 - first);
}

// Changes the first occurrence only, so of two equal repeat lines the second stays as it was.
// `from` has to be present: otherwise find gives npos and replace throws std::out_of_range, so a
// capture that no longer holds the text fails the test instead of passing unchanged.
std::string replaced_once(std::string text, const std::string &from, const std::string &to)
{
    text.replace(text.find(from), from.size(), to);
    return text;
}

// valid.bin's run squashed by the daemon: the same, in formats with and without tags;
// a repeat line with another count is a difference.
TEST_F(VerifyLogDevice, SquashedRepeats)
{
    const fs::path doc = runs_document({sample("valid")});
    for (const char *format : {"threadtime", "brief", "long", "thread", "raw"}) {
        SCOPED_TRACE(format);
        // The thread and raw formats print no tag, so lines of other tags are mixed in only where
        // the format lets them be told apart.
        const bool tags = std::string(format) != "thread" && std::string(format) != "raw";
        std::vector<std::string> options = {"--squash"};
        if (tags) {
            options.emplace_back("--others");
        }
        const tool_run r = verify(written_with(doc, format, options), "valid");
        EXPECT_EQ(r.status, SAME_STATUS) << r.err;
        EXPECT_NE(r.out.find("; 2 repeat lines of the log daemon (\"identical N lines\") stand for "
                             "22 lines of the tag, read as those lines\n"),
                  std::string::npos)
            << r.out;
        // A squashed line counts as a line of the run: 125 written lines and 2 x 11 repeated ones
        // make the 147 that the same run has unsquashed.
        EXPECT_NE(r.out.find(", 147 lines (22 of them squashed), "), std::string::npos) << r.out;
        EXPECT_TRUE(r.out.ends_with(SAME)) << r.out;
    }

    const std::string squashed = written_with(doc, "threadtime", {"--squash", "--others"});
    // The first gain map's rows: its first at capture line 210, the repeat line at 212,
    // the last at 214; workstation lines 105 to 117.
    const std::vector<size_t> repeats = lines_holding(squashed, REPEAT_TEXT);
    ASSERT_EQ(repeats, (std::vector<size_t>{212, 220}));
    const std::string row = "s5k3l8_vorn_eeprom_format_pdafgain:79,400, 419, 438, 456, 475, 494, "
                            "513, 531, 550, 569, 588, 606, 625, 644, 663, 681, 700";
    const struct {
        const char *count;
        std::string differences;
    } counts[] = {
        {"10", "Lines that differ (line numbers and pointers aside): 1 (0 changed, 0 extra, 1 "
               "missing)\n  missing, after capture line 214: workstation line 117\n    117: " +
                   row + "\n"},
        {"12", "Lines that differ (line numbers and pointers aside): 1 (0 changed, 1 extra, 0 "
               "missing)\n  extra, after workstation line 117: capture line 214\n    214: " +
                   row + "\n"},
    };
    for (const auto &c : counts) {
        SCOPED_TRACE(c.count);
        // Only the first map's count is changed; the second repeat line keeps its 11, so exactly
        // one line of the PDAF step differs.
        const tool_run r = verify(
            replaced_once(squashed, REPEAT_TEXT,
                          "uid=1047(cameraserver) identical " + std::string(c.count) + " lines"),
            "valid");
        EXPECT_EQ(r.status, NOT_SAME_STATUS) << r.err;
        EXPECT_NE(r.out.find("\n  PDAF: valid on both sides, 1 line of its step differs\n"),
                  std::string::npos)
            << r.out;
        EXPECT_TRUE(r.out.ends_with(c.differences + NOT_SAME)) << r.out;
    }

    // A count no capture could hold: the run's 125 lines written and 11 + 2^64 - 1 lines
    // repeated, counted up to 2^64 - 1; past the 65536 a run keeps, counted only.
    const std::string huge_capture = replaced_once(
        squashed, REPEAT_TEXT, "uid=1047(cameraserver) identical 18446744073709551615 lines");
    const tool_run huge = verify(huge_capture, "valid");
    EXPECT_EQ(huge.status, NOT_SAME_STATUS) << huge.err;
    // The lines left out are counted from the full sum: 125 + 11 + 18446744073709551615 - 16384 =
    // 18446744073709535367, which still fits in 64 bits.
    EXPECT_NE(
        huge.out.find("\nRun too long: its 18446744073709535367 lines past the first 16384 (or "
                      "past 2 MiB of text) were counted, not compared\n"),
        std::string::npos)
        << huge.out;
    // The run's total and its squashed part both pass 2^64 - 1 (by 136 and by 11), so each is
    // reported as that maximum instead of wrapping round to a small number.
    EXPECT_NE(huge.out.find("\n  run 1: capture lines 2 to 255, 18446744073709551615 lines "
                            "(18446744073709551615 of them squashed), "),
              std::string::npos)
        << huge.out;
    EXPECT_TRUE(huge.out.ends_with(NOT_SAME));
}

// A bug report: its header and other sections skipped, its system log read; the section
// alone too. In its zip it is named as one, with the command that takes its text out.
TEST_F(VerifyLogDevice, BugReportAndItsZip)
{
    const fs::path doc = runs_document({sample("valid")});
    const std::string system_log =
        written_with(doc, "threadtime,printable,uid", {"--others", "--squash"});
    const std::string report = "========================================================\n"
                               "== dumpstate: 2023-12-22 16:52:00\n"
                               "========================================================\n"
                               "------ UPTIME (uptime) ------\n"
                               " 16:52:00 up 5 min,  0 users,  load average: 1.50, 1.20, 0.60\n"
                               "------ SYSTEM LOG (logcat -v threadtime -v printable -v uid -d "
                               "*:v) ------\n" +
                               system_log +
                               "------ 0.146s was the duration of 'SYSTEM LOG' ------\n"
                               "------ EVENT LOG (logcat -b events -v threadtime -d *:v) ------\n"
                               "12-22 16:51:29.100   785  5113 I am_proc_start: [0,2317,1047]\n";
    const tool_run r = verify(report, "valid");
    EXPECT_EQ(r.status, SAME_STATUS) << r.err;
    EXPECT_EQ(line_starting(r.out, "Capture "),
              "Capture " + capture_path() +
                  ": a bug report, its section SYSTEM LOG (lines 6 to 262) read, 2 other "
                  "sections skipped; threadtime format, UTF-8; 127 lines of other tags skipped; 2 "
                  "repeat lines of the log daemon (\"identical N lines\") stand for 22 lines of "
                  "the tag, read as those lines\n");
    EXPECT_TRUE(r.out.ends_with(SAME)) << r.out;
    const json d = verify_json(report, {"valid.bin"}, SAME_STATUS);
    EXPECT_EQ(d["bug_report_section"],
              json({{"name", "SYSTEM LOG"},
                    {"command", "logcat -v threadtime -v printable -v uid -d *:v"},
                    {"header_line", 6},
                    {"last_line", 262},
                    {"other_sections", 2}}));
    // The text from the section's header on, without the dumpstate banner: the header alone has to
    // be enough to have the log read.
    const tool_run alone = verify(report.substr(report.find("------ SYSTEM LOG")), "valid");
    EXPECT_EQ(alone.status, SAME_STATUS) << alone.err;

    // adb bugreport's zip, with its text and the file that names it.
    const fs::path zip = dir_ / "bugreport-OPM1-2023-12-22.zip";
    std::ofstream(dir_ / "text.txt") << report;
    // Python's zipfile builds the archive with the two entries that matter: the report's text
    // under its dated name, and main_entry.txt, whose content is that name.
    const tool_run zipped =
        run_in(dir_, "python3",
               {"-c",
                "import sys, zipfile\n"
                "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                "    z.write(sys.argv[2], 'bugreport-OPM1-2023-12-22.txt')\n"
                "    z.writestr('main_entry.txt', 'bugreport-OPM1-2023-12-22.txt')\n",
                zip.string(), (dir_ / "text.txt").string()});
    ASSERT_EQ(zipped.status, 0) << zipped.err;
    // The inner unzip prints main_entry.txt, giving the name of the text's entry, and the outer
    // one writes that entry to bugreport.txt. The command therefore works without knowing the
    // dated name beforehand.
    const std::string command = "unzip -p '" + zip.string() + "' \"$(unzip -p '" + zip.string() +
                                "' main_entry.txt)\" > bugreport.txt";
    const tool_run from_zip =
        tool({"verify-log", "--device-root", "root", "valid.bin", zip.string()});
    EXPECT_EQ(from_zip.status, INPUT_ERROR_STATUS);
    EXPECT_EQ(from_zip.err, "zorbel-otp: " + zip.string() +
                                ": a bug report in its zip (as adb bugreport saves it), not its "
                                "text: take the text out first (" +
                                command + "), then check bugreport.txt\n");
    // The refusal has to come before the library is run: the folder passed as --device-root was
    // never created.
    EXPECT_FALSE(fs::exists(dir_ / "root"));
}

// Cut inside a line (head -c): incomplete, naming the line, whether it is the library's
// or another tag's; a capture whose run is whole before the cut line is the same.
TEST_F(VerifyLogDevice, CutInsideALine)
{
    const fs::path doc = runs_document({sample("valid")});
    const std::string whole = written(doc, "threadtime", true);
    // Capture line 74 is the library's (workstation line 37), 75 another tag's.
    const std::string up_to_74 = first_lines(whole, 73) + lines_of(whole)[73];
    const std::string up_to_75 = first_lines(whole, 74) + lines_of(whole)[74];
    const std::string lens_shading = "s5k3l8_vorn_eeprom_format_lensshading";
    const struct {
        const char *name;
        std::string capture;
        int status;
        std::string end;
    } cases[] = {
        {"InsideALibraryLine", up_to_74.substr(0, up_to_74.size() - 50), INCOMPLETE_STATUS,
         "Run incomplete: the capture ends inside its line 74 (which has no line end: the start "
         "of the workstation's line 37), in " +
             lens_shading +
             "; the workstation's run goes on for 111 lines, from its line 37\n"
             "Lines that differ (line numbers and pointers aside): 0\n"
             "Verdict: incomplete: the capture ends inside its line 74, in " +
             lens_shading + "; the same up to there\n"},
        {"InsideAnotherTagsLine", up_to_75.substr(0, up_to_75.size() - 5), INCOMPLETE_STATUS,
         "Run incomplete: the capture ends at line 74, cut inside its line 75 after it (no line "
         "end), in " +
             lens_shading +
             "; the workstation's run goes on for 110 lines, from its line 38\n"
             "Lines that differ (line numbers and pointers aside): 0\n"
             "Verdict: incomplete: the capture ends inside its line 75, in " +
             lens_shading + "; the same up to there\n"},
        {"AfterTheRun", whole.substr(0, whole.size() - 10), SAME_STATUS,
         std::string("Lines that differ (line numbers and pointers aside): 0\n") + SAME},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const tool_run r = verify(c.capture, "valid");
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(r.out.ends_with(c.end)) << r.out;
    }
    const json d = verify_json(cases[0].capture, {"valid.bin"}, INCOMPLETE_STATUS);
    EXPECT_EQ(d["cut_line"], 74);
    EXPECT_EQ(d["incomplete"]["cut_line"], 74);
    EXPECT_EQ(d["incomplete"]["cut_line_starts_next"], true);
    EXPECT_EQ(d["incomplete"]["first_line_not_reached"], 37);
}

// A Windows shell's redirect that wrote no byte-order mark, from a file and from
// standard input.
TEST_F(VerifyLogDevice, Utf16WithoutItsMark)
{
    const fs::path doc = runs_document({sample("valid")});
    // The line ends are changed while the text is still 8-bit, and the result is then widened, so
    // that each carriage return becomes a UTF-16 unit of its own. The report has to find the
    // encoding and its byte order from the bytes alone.
    const std::string bytes = utf16(crlf(written(doc, "threadtime", true)), true, false);
    const tool_run file = verify(bytes, "valid");
    EXPECT_EQ(file.status, SAME_STATUS) << file.err;
    EXPECT_EQ(line_starting(file.out, "Capture "),
              "Capture " + capture_path() +
                  ": threadtime format, UTF-16 LE without BOM; 147 lines of other tags skipped\n");
    // Feeds the capture.txt that the verify call above wrote, so both ways of input see the same
    // bytes and only the name in the report changes.
    const tool_run input = tool({"verify-log", "valid.bin", "-"}, (dir_ / capture_path()).string());
    EXPECT_EQ(input.status, SAME_STATUS) << input.err;
    EXPECT_EQ(line_starting(input.out, "Capture "),
              "Capture standard input: threadtime format, UTF-16 LE without BOM; 147 lines of "
              "other tags skipped\n");
}

// The framework's process ran the library on a short read first, then on the whole image:
// the last run inherits the first's published bits. Named, explained, and replayed with
// --after; without pids (the tag format) every earlier run is taken as the process's.
TEST_F(VerifyLogDevice, RunAfterAShortRead)
{
    const fs::path doc = runs_document({sample("short"), sample("valid")}, true);
    const std::string capture = written(doc, "threadtime", false);
    // The mask is the sum of two blocks' bits, 0x08 for PDAF and 0x20 for the dual camera. The
    // short read published both, and the run on the whole image logs them although it found both
    // blocks valid.
    const std::string failure =
        "<SENSOR><ERROR> s5k3l8_vorn_eeprom_format_calibration_data: 66: failed. OTP ERROR. 0x28";
    const std::string explained = "the mask 0x28 holds 0x28 (PDAF, dual camera), which run 1 of "
                                  "the process published before";
    const tool_run r = verify(capture, "valid");
    EXPECT_EQ(r.status, NOT_SAME_STATUS) << r.err;
    EXPECT_EQ(line_starting(r.out, "Earlier runs"),
              "Earlier runs of its process (pid 2317): run 1; the failures they published: 0x28 "
              "(PDAF, dual camera)\n");
    // The differing line is still counted as extra; the explanation is added beneath it, and since
    // no other line differs the verdict becomes EARLIER_STATE.
    EXPECT_TRUE(r.out.ends_with(
        "  dual camera: valid on both sides\n"
        "Lines that differ (line numbers and pointers aside): 1 (0 changed, 1 extra, 0 missing; "
        "1 of them what earlier runs of the process left)\n"
        "  extra, after workstation line 146: capture line 247\n"
        "    247: " +
        failure + "\n      earlier state: " + explained + "\n" + EARLIER_STATE))
        << r.out;
    const json d = verify_json(capture, {"valid.bin"}, NOT_SAME_STATUS);
    EXPECT_EQ(
        d["process"],
        json({{"pid", 2317}, {"earlier_runs", {1}}, {"published_mask", 0x28}, {"items_run", 1}}));
    EXPECT_EQ(d["runs"][0]["published_mask"], 0x28);
    EXPECT_EQ(d["differences"][0]["earlier_state"], explained);

    // Replaying short.bin first leaves the same bits in the workstation's library, so it logs the
    // failure line as well: 148 lines instead of the 147 of a fresh load, and nothing differs.
    const tool_run after = verify(capture, {"--after", "short.bin", "valid.bin"});
    EXPECT_EQ(after.status, SAME_STATUS) << after.err;
    EXPECT_EQ(line_starting(after.out, "Workstation: "),
              "Workstation: valid.bin through the library (x86-64), after short.bin in the same "
              "loaded library, 148 lines\n");
    EXPECT_TRUE(after.out.ends_with(SAME)) << after.out;
    EXPECT_EQ(verify_json(capture, {"--after", "short.bin", "valid.bin"}, SAME_STATUS)["after"],
              json({"short.bin"}));

    // The tag format prints no pid, so the report has to say that it assumes one process; the mask
    // and the verdict come out as they do with pids.
    const tool_run no_pid = verify(written(doc, "tag", false), "valid");
    EXPECT_EQ(no_pid.status, NOT_SAME_STATUS) << no_pid.err;
    EXPECT_EQ(line_starting(no_pid.out, "Earlier runs"),
              "Earlier runs (the format shows no pid: taken as its process's): run 1; the "
              "failures they published: 0x28 (PDAF, dual camera)\n");
    EXPECT_TRUE(no_pid.out.ends_with(EARLIER_STATE));
}

// A white-balance checksum that fails after a run that found the block valid keeps the
// flag that run set; an earlier run explains nothing when a block was decided otherwise.
TEST_F(VerifyLogDevice, WhatEarlierRunsExplain)
{
    // Run 1 finds white balance valid and sets its flag. In run 2 the checksum fails and the flag
    // stays set on the device, while a freshly loaded library logs is_wbc:0 for the same dump.
    const fs::path kept = runs_document({sample("valid"), sample("corrupt_wb")}, true);
    const tool_run flag = verify(written(kept, "brief", true), "corrupt_wb");
    EXPECT_EQ(flag.status, NOT_SAME_STATUS) << flag.err;
    // The expected end starts partway through a changed line's entry, at its workstation half, so
    // it pins the flags of the fresh library, the explanation and the verdict.
    EXPECT_TRUE(flag.out.ends_with(
        "    workstation: <SENSOR><ERROR> s5k3l8_vorn_eeprom_get_calibration_items: 31: "
        "is_wbc:0,is_afc:1,is_lsc:1,is_dpc:0,is_insensor:0,  is_ois:0\n"
        "      earlier state: the flags that differ are those run 1 of the process left (a "
        "block whose checksum fails keeps its flag)\n" +
        std::string(EARLIER_STATE)))
        << flag.out;
    // With valid.bin replayed first the workstation's flag is left set in the same way, and the
    // difference goes away.
    EXPECT_EQ(
        verify(written(kept, "brief", true), {"--after", "valid.bin", "corrupt_wb.bin"}).status,
        SAME_STATUS);

    const fs::path short_first = runs_document({sample("short"), sample("valid")}, true);
    // The device's last run read the valid image, but it is checked against corrupt_wb, so the two
    // sides decide white balance differently. The bits left by the short read must not be offered
    // as the reason, and the verdict has to be the plain NOT_SAME.
    const tool_run other = verify(written(short_first, "threadtime", false), "corrupt_wb");
    EXPECT_EQ(other.status, NOT_SAME_STATUS) << other.err;
    EXPECT_EQ(other.out.find("earlier state:"), std::string::npos) << other.out;
    EXPECT_TRUE(other.out.ends_with(NOT_SAME));
}

// A boot of four runs in two processes of the camera host: a short read then the whole
// image, a restart, then a corrupt white balance and the whole image again.
class AllRuns : public VerifyLogDevice {
  protected:
    // Writes each process's runs to a document of its own; the two names differ because both
    // documents are needed when the capture is put together. The first process appears with pid
    // 2317 and the second with 2417.
    std::string boot(const std::string &format)
    {
        const fs::path first = runs_document({sample("short"), sample("valid")}, true, "a.json");
        const fs::path second =
            runs_document({sample("corrupt_wb"), sample("valid")}, true, "b.json");
        return written_with(first, format, {"--others", "--next-process", second.string()});
    }
};

TEST_F(AllRuns, EachRunAgainstItsDump)
{
    const std::string capture = boot("threadtime");
    // One line of another tag goes with each line of the library: 98 + 148 + 142 + 148 = 536.
    const std::string head = "Capture " + capture_path() +
                             ": threadtime format, UTF-8; 536 lines of other tags skipped\n"
                             "Workstation: the library (x86-64), each run's dump after those of "
                             "the earlier runs of its process\n"
                             "Runs of the library in the capture: 4, each checked against its "
                             "dump:\n";
    const std::string run_1 = "  run 1: capture lines 2 to 196, 98 lines, pid 2317, ";
    const std::string run_2 = "  run 2: capture lines 198 to 493, 148 lines, pid 2317, ";
    const std::string run_3 = "  run 3: capture lines 495 to 778, 142 lines, pid 2417, ";
    const std::string run_4 = "  run 4: capture lines 780 to 1075, 148 lines, pid 2417, ";
    const std::string same = "same EEPROM and same decisions\n";
    const std::string not_same = "not the same: another EEPROM, or other decisions";
    // A run without a --dump-for of its own is checked against valid.bin. In the second case that
    // is wrong for run 3, and run 4 suffers too: its dump is right, but the workstation replays
    // valid.bin before it and logs 147 lines, without the failure line that the device's corrupt
    // run left behind, so one line differs.
    const struct {
        const char *name;
        std::vector<std::string> options;
        int status;
        std::string runs;
    } cases[] = {
        {"DumpForEachRun",
         {"--dump-for", "1=short.bin", "--dump-for", "3=corrupt_wb.bin"},
         SAME_STATUS,
         run_1 + "short.bin: " + same + run_2 + "valid.bin after run 1: " + same + run_3 +
             "corrupt_wb.bin: " + same + run_4 + "valid.bin after run 3: " + same +
             "Verdict: 4 of 4 runs the same EEPROM and decisions\n"},
        {"OnlyTheFirstProcesssDump",
         {"--dump-for", "1=short.bin"},
         NOT_SAME_STATUS,
         run_1 + "short.bin: " + same + run_2 + "valid.bin after run 1: " + same + run_3 +
             "valid.bin: " + not_same + " (11 lines differ)\n" + run_4 +
             "valid.bin after run 3: " + not_same + " (1 line differs)\n" +
             "Verdict: 2 of 4 runs the same EEPROM and decisions; not the same: runs 3, 4\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--all-runs", "valid.bin"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const tool_run r = verify(capture, args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err, "");
        // The whole output is compared, so any line added to or dropped from this report has to be
        // matched here.
        EXPECT_EQ(r.out, head + c.runs);
    }

    // From standard input, kept for the second reading: the same lines.
    const std::vector<std::string> args = {"verify-log", "--all-runs",  "valid.bin",
                                           "--dump-for", "1=short.bin", "-"};
    const tool_run input = tool(args, (dir_ / capture_path()).string());
    EXPECT_EQ(input.status, NOT_SAME_STATUS) << input.err;
    EXPECT_EQ(input.out, replaced_once(head, capture_path(), "standard input") + cases[1].runs);

    const json d = verify_json(capture, {"--all-runs", "valid.bin", "--dump-for", "1=short.bin"},
                               NOT_SAME_STATUS);
    // Checked before indexing, because reading past the end of a const json array is undefined.
    // The array counts from 0 while runs count from 1: element 1 is run 2, and element 2 is run 3,
    // the first of the second process, which has no run before it and so a null previous run.
    ASSERT_EQ(d["checked_runs"].size(), 4u);
    EXPECT_EQ(d["checked_runs"][1]["earlier_runs_in_process"], 1);
    EXPECT_EQ(d["checked_runs"][1]["previous_run_in_process"], 1);
    EXPECT_EQ(d["checked_runs"][2]["earlier_runs_in_process"], 0);
    EXPECT_EQ(d["checked_runs"][2]["previous_run_in_process"], nullptr);
    EXPECT_EQ(d["checked_runs"][1]["dump"], "valid.bin");
    EXPECT_EQ(d["checked_runs"][1]["same"], true);
    EXPECT_EQ(d["checked_runs"][2]["lines_differing"], 11);
    EXPECT_EQ(d["checked_runs"][2]["blocks"][1]["summary"],
              "white balance: device corrupt, workstation valid");
    EXPECT_EQ(d["runs_same"], 2);
    // Run numbers as the text report prints them, not indexes into checked_runs.
    EXPECT_EQ(d["runs_not_same"], json({3, 4}));
    EXPECT_EQ(d["runs_incomplete"], json::array());
    EXPECT_EQ(d["same"], false);
    EXPECT_EQ(d["exit_status"], NOT_SAME_STATUS);
    EXPECT_EQ(d["schema_version"], 3);
}

// Cut inside its last run: that run is incomplete, the others the same (exit 4).
TEST_F(AllRuns, CutInsideTheLastRun)
{
    const std::string capture = first_lines(boot("brief"), 900);
    const tool_run r = verify(capture, {"--all-runs", "valid.bin", "--dump-for", "1=short.bin",
                                        "--dump-for", "3=corrupt_wb.bin"});
    EXPECT_EQ(r.status, INCOMPLETE_STATUS) << r.err;
    EXPECT_NE(r.out.find("\n  run 4: capture lines 780 to 900, 61 lines, pid 2417, valid.bin after "
                         "run 3: incomplete: the capture ends in "
                         "s5k3l8_vorn_eeprom_format_lensshading; the same up to there\n"),
              std::string::npos)
        << r.out;
    // One incomplete run is enough for INCOMPLETE_STATUS when the runs that are whole all agree.
    EXPECT_TRUE(r.out.ends_with("Verdict: 3 of 4 runs the same EEPROM and decisions; "
                                "incomplete: run 4\n"))
        << r.out;
}

// Each refused before the first run: the device root is not even made.
TEST_F(AllRuns, InputErrors)
{
    const std::string capture = boot("threadtime");
    // In each case one thing is wrong and the other arguments are usable: short.bin and valid.bin
    // are there from SetUp, and run 1 is in the capture. The first case can be refused only once
    // the capture's runs have been counted.
    const struct {
        const char *name;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"PastTheRuns",
         {"--all-runs", "--dump-for", "5=short.bin"},
         "--dump-for 5: the capture holds 4 runs of the library"},
        {"GivenTwice",
         {"--all-runs", "--dump-for", "1=short.bin", "--dump-for", "1=valid.bin"},
         "--dump-for 1: given twice"},
        {"NotARunNumber",
         {"--all-runs", "--dump-for", "0=short.bin"},
         "--dump-for: expected N=DUMP, a run number (1 or more) and a dump, got 0=short.bin"},
        {"NoDump", {"--all-runs", "--dump-for", "2=missing.bin"}, "missing.bin: no such file"},
        {"WithoutAllRuns", {"--dump-for", "1=short.bin"}, "--dump-for requires --all-runs"},
        {"WithRun", {"--all-runs", "--run", "1"}, "--run excludes --all-runs"},
        {"WithAfter", {"--all-runs", "--after", "short.bin"}, "--after excludes --all-runs"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--device-root", "root", "valid.bin"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const tool_run r = verify(capture, args);
        EXPECT_EQ(r.status, INPUT_ERROR_STATUS);
        EXPECT_EQ(r.err, "zorbel-otp: " + c.err + "\n");
        // A refusal prints its one line on standard error and leaves standard output empty, so no
        // partial report can be taken for a result.
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(dir_ / "root"));
    }
}

// The device's module holds other values in valid blocks: each block's summary names
// the fields through the field table, with both sides' values as logged.
TEST_F(VerifyLogDevice, ValuesThatDifferInAValidBlock)
{
    // The ratios are stored as words over 1023, so the report shows the stored value and not the
    // one asked for: 0.56 x 1023 = 572.88 is kept as 573, which reads back as 0.560117, and 0.63
    // becomes 644, or 0.629521. The lens_id 35 is logged in hexadecimal as 0x23.
    const fs::path doc = runs_document({valid_but(
        "other_values", R"("module_info": {"lens_id": 35}, "white_balance": {"r_gr": 0.56, )"
                        R"("b_gb": 0.63}, "auto_focus": {"macro": 640}, )"
                        R"("lens_shading": {"r": {"radial": [1024, 3402]}})")});
    const std::string capture = written(doc, "threadtime", true);
    const tool_run r = verify(capture, "valid");
    EXPECT_EQ(r.status, NOT_SAME_STATUS) << r.err;
    // All six blocks are listed, and the two that agree have no "values differ" part. Raising the
    // mesh's outer value from 3400 to 3402 changes 152 of its 221 cells; the other 69 are equal on
    // both sides.
    EXPECT_NE(r.out.find("\nBlocks, from the lines each side logged:\n"
                         "  module info: valid on both sides, values differ: lens_id device "
                         "0x23, workstation 0x22\n"
                         "  white balance: valid on both sides, values differ: r_gr device "
                         "0.560117, workstation 0.550342; b_gb device 0.629521, workstation "
                         "0.619746\n"
                         "  lens shading: valid on both sides, values differ: r: 152 cells "
                         "differ, the first at row 1, column 1: device 3402.000, workstation "
                         "3400.000\n"
                         "  auto focus: valid on both sides, values differ: macro device 640, "
                         "workstation 620\n"
                         "  PDAF: valid on both sides\n"
                         "  dual camera: valid on both sides\n"),
              std::string::npos)
        << r.out;
    const json d = verify_json(capture, {"valid.bin"}, NOT_SAME_STATUS);
    // A single value has null for its element, row and column, and counts as one element. Both
    // sides' values are strings as logged, with six decimals, so they are compared as text and not
    // as floating-point numbers.
    EXPECT_EQ(d["blocks"][1]["value_differences"],
              json::array({json({{"field", "r_gr"},
                                 {"element", nullptr},
                                 {"row", nullptr},
                                 {"column", nullptr},
                                 {"elements_differing", 1},
                                 {"device", "0.560117"},
                                 {"workstation", "0.550342"}}),
                           json({{"field", "b_gb"},
                                 {"element", nullptr},
                                 {"row", nullptr},
                                 {"column", nullptr},
                                 {"elements_differing", 1},
                                 {"device", "0.629521"},
                                 {"workstation", "0.619746"}})}));
    // JSON counts rows from 0, while the text report calls the same cell row 1, column 1.
    EXPECT_EQ(d["blocks"][2]["value_differences"][0]["row"], 0);
    EXPECT_EQ(d["blocks"][2]["value_differences"][0]["elements_differing"], 152);
    // Its step's lines that differ: the checksum's sum line and the two ratios'.
    EXPECT_EQ(d["blocks"][1]["lines_differing"], 3);
}

} // namespace
