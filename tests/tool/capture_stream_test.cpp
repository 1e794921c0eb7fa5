// The capture reader on what a device's log holds beyond the viewer's formats: text in
// pieces of any size and UTF-16 without its mark, a last line cut inside, the log
// daemon's repeat lines, a bug report's sections, a format without tags holding other
// lines, and a run's last line cut inside against the workstation's lines. Captures are
// written by the platform's own log formatter (zorbel_logcat_writer).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "capture/bug_report.h"
#include "capture/capture_reader.h"
#include "capture/capture_runs.h"
#include "capture/capture_text.h"
#include "capture/repeat_lines.h"
#include "capture/run_comparison.h"
#include "cli/errors.h"
#include "logcat_captures.h"

namespace {

using namespace logcat_captures;
using capture::log_line;
using capture::parsed_capture;

constexpr char TAG[] = "zorbel";
// valid.bin's run: 147 lines, 13 rows of each gain map alike; the daemon keeps the first
// and last of each and stands for the 11 between with one line.
constexpr size_t VALID_LINES = 147;
constexpr size_t REPEAT_LINES = 2;
constexpr size_t SQUASHED_LINES = 22;

struct decoded_line {
    size_t number;
    std::string text;
    bool cut;
    bool operator==(const decoded_line &) const = default;
};

void PrintTo(const decoded_line &l, std::ostream *os)
{
    *os << l.number << ": \"" << l.text << "\"" << (l.cut ? " (cut)" : "");
}

struct decoded_text {
    std::vector<decoded_line> lines;
    std::vector<bool> overlong;
};

class line_recorder : public capture::text_sink {
  public:
    explicit line_recorder(decoded_text &out) : out_(out) {}
    void take_line(const capture::text_line &line) override
    {
        out_.lines.push_back({line.number, std::string(line.text), line.cut});
        out_.overlong.push_back(line.overlong);
    }

  private:
    decoded_text &out_;
};

// The bytes through the decoder in pieces of `piece` bytes.
decoded_text decoded(const std::string &bytes, size_t piece,
                     capture::text_encoding *encoding = nullptr)
{
    decoded_text out;
    line_recorder r(out);
    capture::text_decoder d(r);
    for (size_t at = 0; at < bytes.size(); at += piece) {
        d.feed(std::string_view(bytes).substr(at, piece));
    }
    d.finish();
    if (encoding != nullptr) {
        *encoding = d.encoding();
    }
    return out;
}

// "a" with CRLF, a character of a surrogate pair and "b", then "c" without a line end; in
// UTF-16 with its mark and without, in both byte orders, in pieces of one to seven bytes:
// the units, pairs and line ends split across pieces read the same.
TEST(CaptureText, PiecesOfAnySize)
{
    const std::string le("a\0\r\0\n\0\x3D\xD8\x00\xDE"
                         "b\0\n\0c\0",
                         16);
    std::string be;
    for (size_t i = 0; i < le.size(); i += 2) {
        be += std::string{le[i + 1], le[i]};
    }
    using capture::text_encoding;
    const struct {
        const char *name;
        std::string bytes;
        text_encoding encoding;
    } cases[] = {
        {"LE", "\xFF\xFE" + le, text_encoding::utf16_le},
        {"BE", "\xFE\xFF" + be, text_encoding::utf16_be},
        {"LE without BOM", le, text_encoding::utf16_le_unmarked},
        {"BE without BOM", be, text_encoding::utf16_be_unmarked},
    };
    const std::vector<decoded_line> want = {{1, "a", false},
                                            {2,
                                             "\xF0\x9F\x98\x80"
                                             "b",
                                             false},
                                            {3, "c", true}};
    for (const auto &c : cases) {
        for (size_t piece = 1; piece <= 7; ++piece) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            text_encoding encoding{};
            EXPECT_EQ(decoded(c.bytes, piece, &encoding).lines, want);
            EXPECT_EQ(encoding, c.encoding);
        }
    }
}

// The last line without its line end is cut; one that kept its carriage return lost only
// the line feed of CRLF; a line past LINE_SIZE_MAX keeps its first bytes.
TEST(CaptureText, CutAndOverlongLines)
{
    const struct {
        const char *name;
        std::string bytes;
        std::vector<decoded_line> lines;
    } cases[] = {
        {"EndsInALineEnd", "a\nb\n", {{1, "a", false}, {2, "b", false}}},
        {"CutInsideTheLastLine", "a\nb", {{1, "a", false}, {2, "b", true}}},
        {"CutBetweenCarriageReturnAndLineFeed", "a\r\nb\r", {{1, "a", false}, {2, "b", false}}},
        {"EmptyLines", "\n\na", {{1, "", false}, {2, "", false}, {3, "a", true}}},
        // UTF-16 cut inside a unit: its lone byte reads as U+FFFD.
        {"Utf16CutInsideAUnit",
         std::string("\xFF\xFE"
                     "a\0\n\0b\0c",
                     9),
         {{1, "a", false}, {2, "b\xEF\xBF\xBD", true}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decoded(c.bytes, 3).lines, c.lines);
    }
    const decoded_text long_line =
        decoded(std::string(capture::LINE_SIZE_MAX + 10, 'x') + "\nz\n", 4096);
    ASSERT_EQ(long_line.lines.size(), 2u);
    EXPECT_EQ(long_line.lines[0].text, std::string(capture::LINE_SIZE_MAX, 'x'));
    EXPECT_EQ(long_line.overlong, (std::vector<bool>{true, false}));
    EXPECT_EQ(long_line.lines[1], (decoded_line{2, "z", false}));
}

TEST(RepeatLines, Count)
{
    const struct {
        const char *text{};
        std::optional<uint64_t> count;
    } cases[] = {
        {"uid=1047(cameraserver) identical 11 lines", 11},
        {"uid=1000(system) Binder:1234_5 identical 1 line", 1},
        {"uid=10057 identical 3 lines", 3},
        {"uid=1047(cameraserver) identical 18446744073709551615 lines", UINT64_MAX},
        // Lines the daemon dropped under pressure, not repeats.
        {"uid=1047(cameraserver) expire 3 lines", std::nullopt},
        {"identical 11 lines", std::nullopt},
        {"uid=1047(cameraserver) identical 18446744073709551616 lines", std::nullopt},
        {"uid=1047(cameraserver) identical -1 lines", std::nullopt},
        {"uid=1047(cameraserver) identical +1 lines", std::nullopt},
        {"uid=1047(cameraserver) identical  lines", std::nullopt},
        {"uid=1047(cameraserver) identical 11 lines.", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(capture::repeat_count(c.text), c.count);
    }
}

TEST(BugReport, SectionHeaders)
{
    const struct {
        const char *line{};
        std::optional<capture::section_header> header;
        bool log{};
    } cases[] = {
        {"------ SYSTEM LOG (logcat -v threadtime -v printable -v uid -d *:v) ------",
         capture::section_header{"SYSTEM LOG", "logcat -v threadtime -v printable -v uid -d *:v"},
         true},
        {"------ EVENT LOG (logcat -b events -v threadtime -d *:v) ------",
         capture::section_header{"EVENT LOG", "logcat -b events -v threadtime -d *:v"}, true},
        {"------ KERNEL LOG (dmesg) ------", capture::section_header{"KERNEL LOG", "dmesg"}, false},
        {"------ LOG STATISTICS (logcatd -S) ------",
         capture::section_header{"LOG STATISTICS", "logcatd -S"}, false},
        {"------ 0.146s was the duration of 'SYSTEM LOG' ------",
         capture::section_header{"0.146s was the duration of 'SYSTEM LOG'", ""}, false},
        {"--------- beginning of main", std::nullopt, false},
        {"------ ------", std::nullopt, false},
        {"------ SYSTEM LOG (logcat) -----", std::nullopt, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        const std::optional<capture::section_header> h = capture::section_header_of(c.line);
        ASSERT_EQ(h.has_value(), c.header.has_value());
        if (h) {
            EXPECT_EQ(h->name, c.header->name);
            EXPECT_EQ(h->command, c.header->command);
            EXPECT_EQ(capture::is_log_section(*h), c.log);
        }
    }
}

constexpr char REPEAT_TEXT[] = "uid=1047(cameraserver) identical 11 lines";

// Squashed by the daemon, in formats with and without tags and with other tags' lines
// between: read as the lines the daemon dropped, each with its repeat line's number.
TEST_F(Captures, SquashedRepeatsInSeveralFormats)
{
    const fs::path doc = runs_document({sample("valid")});
    for (const char *format : {"brief", "threadtime", "long", "thread", "raw", "tag,uid",
                               "process,color", "time,printable,usec"}) {
        SCOPED_TRACE(format);
        const bool tags = capture::format_shows_tag(
            capture::parse_capture(written(doc, format, false), TAG).format);
        std::vector<std::string> options = {"--squash"};
        if (tags) {
            options.emplace_back("--others");
        }
        const std::string squashed = written_with(doc, format, options);
        const parsed_capture c = capture::parse_capture(squashed, TAG);
        EXPECT_EQ(read_back_of(c),
                  read_back_of(capture::parse_capture(written(doc, format, tags), TAG)));
        EXPECT_EQ(c.repeat_lines, REPEAT_LINES);
        EXPECT_EQ(c.squashed_lines, SQUASHED_LINES);
        EXPECT_EQ(c.unpaired_repeat_lines, 0u);
        // An entry of another tag after each of the 127 entries written, the daemon's two
        // among them; the daemon's own are not counted as another tag's.
        EXPECT_EQ(c.other_tag_lines, tags ? VALID_LINES - SQUASHED_LINES + REPEAT_LINES : 0);
        const std::vector<size_t> repeats = lines_holding(squashed, REPEAT_TEXT);
        ASSERT_EQ(repeats.size(), REPEAT_LINES);
        for (const size_t line : repeats) {
            EXPECT_EQ(std::count_if(c.lines.begin(), c.lines.end(),
                                    [line](const log_line &l) { return l.line_number == line; }),
                      11);
        }
    }
}

// A repeat line stands for lines only between two equal lines of the tag from its own
// process: one whose last line is gone, and one of another process, are skipped.
TEST_F(Captures, RepeatLinesNotBetweenTwoEqualLines)
{
    const fs::path doc = runs_document({sample("valid")});
    const std::string squashed = written_with(doc, "threadtime", {"--squash"});
    const std::vector<size_t> repeats = lines_holding(squashed, REPEAT_TEXT);
    ASSERT_EQ(repeats.size(), REPEAT_LINES);
    const parsed_capture last_gone =
        capture::parse_capture(without_lines(squashed, {repeats[0] + 1}), TAG);
    EXPECT_EQ(last_gone.repeat_lines, 1u);
    EXPECT_EQ(last_gone.squashed_lines, 11u);
    EXPECT_EQ(last_gone.unpaired_repeat_lines, 1u);
    EXPECT_EQ(last_gone.lines.size(), VALID_LINES - 12);

    std::string other_process = squashed;
    const std::string own = "  2317  2404 I chatty  : ";
    other_process.replace(other_process.find(own), own.size(), "  2999  3000 I chatty  : ");
    const parsed_capture other = capture::parse_capture(other_process, TAG);
    EXPECT_EQ(other.repeat_lines, 1u);
    EXPECT_EQ(other.unpaired_repeat_lines, 1u);
    EXPECT_EQ(other.lines.size(), VALID_LINES - 11);
}

// A bug report: its header, sections that are not logs, log sections without the tag's
// lines (one whose first line is in no format), the system log with them, and the event
// log after it. Read: the system log's lines alone, as the capture of that section.
TEST_F(Captures, BugReportSections)
{
    const fs::path doc = runs_document({sample("valid")});
    const std::string system_log =
        written_with(doc, "threadtime,printable,uid", {"--others", "--squash"});
    const std::string before =
        "========================================================\n"
        "== dumpstate: 2023-12-22 16:52:00\n"
        "========================================================\n"
        "\n"
        "Build: OPM1.171019.011\n"
        "------ UPTIME (uptime) ------\n"
        " 16:52:00 up 5 min,  0 users,  load average: 1.50, 1.20, 0.60\n"
        "------ 0.003s was the duration of 'UPTIME' ------\n"
        "------ LOG STATISTICS (logcat -b all -S) ------\n"
        "size/num main               system             crash\n"
        "Total    1047282/8734       219021/1311        0/0\n"
        "------ LAST LOGCAT (logcat -L -v threadtime -v printable -v uid -d *:v) ------\n"
        "12-22 16:40:02.001  1000   785   785 I ActivityManager: Start proc 2317:cameraserver\n"
        "------ SYSTEM LOG (logcat -v threadtime -v printable -v uid -d *:v) ------\n";
    const std::string after =
        "------ 0.146s was the duration of 'SYSTEM LOG' ------\n"
        "------ EVENT LOG (logcat -b events -v threadtime -v printable -v uid -d *:v) ------\n"
        "12-22 16:51:29.100  1000   785  5113 I am_proc_start: [0,2317,1047,cameraserver]\n"
        "------ KERNEL LOG (dmesg) ------\n"
        "<6>[    0.000000] Booting Linux on physical CPU 0x0\n";
    const size_t header_line = lines_of(before).size();
    const parsed_capture report = capture::parse_capture(before + system_log + after, TAG);
    const parsed_capture alone = capture::parse_capture(system_log, TAG);
    EXPECT_TRUE(report.bug_report);
    ASSERT_TRUE(report.section.has_value());
    EXPECT_EQ(report.section->name, "SYSTEM LOG");
    EXPECT_EQ(report.section->command, "logcat -v threadtime -v printable -v uid -d *:v");
    EXPECT_EQ(report.section->header_line, header_line);
    EXPECT_EQ(report.section->last_line, header_line + lines_of(system_log).size());
    // UPTIME, LOG STATISTICS, LAST LOGCAT, EVENT LOG, KERNEL LOG.
    EXPECT_EQ(report.other_sections, 5u);
    EXPECT_EQ(report.format, capture::line_format::threadtime);
    EXPECT_EQ(report.other_tag_lines, alone.other_tag_lines);
    EXPECT_EQ(report.unrecognised, 0u);
    EXPECT_EQ(report.squashed_lines, SQUASHED_LINES);
    EXPECT_EQ(read_back_of(report), read_back_of(alone));
    ASSERT_FALSE(report.lines.empty());
    EXPECT_EQ(report.lines.front().line_number, alone.lines.front().line_number + header_line);
    EXPECT_EQ(report.lines.front().uid, "1047");

    // The section cut out of it, from its header on.
    const parsed_capture section =
        capture::parse_capture(before.substr(before.find("------ SYSTEM LOG")) + system_log, TAG);
    ASSERT_TRUE(section.section.has_value());
    EXPECT_EQ(section.section->header_line, 1u);
    EXPECT_EQ(section.other_sections, 0u);
    EXPECT_EQ(read_back_of(section), read_back_of(alone));

    EXPECT_EQ(
        input_error_of(before.substr(0, before.find("------ UPTIME")) + "nothing else\n"),
        "a bug report without a log section (one headed \"------ NAME (logcat ...) ------\")");
    EXPECT_EQ(input_error_of(before + after),
              "a bug report whose log sections (LOG STATISTICS, LAST LOGCAT, SYSTEM LOG, EVENT "
              "LOG) hold no line of the tag zorbel");
}

// In a format without tags, a line in neither of the library's forms cannot be told
// from the library's: refused, saying how to capture instead.
TEST_F(Captures, FormatWithoutTagsHoldingOtherLines)
{
    const fs::path doc = runs_document({sample("valid")});
    for (const char *format : {"thread", "raw"}) {
        SCOPED_TRACE(format);
        EXPECT_EQ(input_error_of(written(doc, format, true)),
                  "the " + std::string(format) +
                      " format shows no tags, and line 3 is in neither form of the library's "
                      "lines (\"CameraService::connect call (PID 2317, camera ID 0)\"), so the "
                      "tag's lines cannot be told from others: capture only the tag and the log "
                      "daemon's repeat lines (adb logcat -v " +
                      format +
                      " -s zorbel chatty), or in a format that shows each line's tag (adb "
                      "logcat -v threadtime)");
    }
}

TEST(CaptureReader, ZipAndOverlongLines)
{
    EXPECT_EQ(input_error_of(std::string("PK\x03\x04\x14\x00", 6)),
              "a bug report in its zip (as adb bugreport saves it), not its text: take the text "
              "out first (unzip -p 'bugreport.zip' \"$(unzip -p 'bugreport.zip' "
              "main_entry.txt)\" > bugreport.txt), then check bugreport.txt");
    const parsed_capture c =
        capture::parse_capture("E/zorbel  ( 2317): <SENSOR><ERROR> a: 1: Enter\n"
                               "E/zorbel  ( 2317): " +
                                   std::string(capture::LINE_SIZE_MAX, 'x') +
                                   "\n"
                                   "E/zorbel  ( 2317): <SENSOR><ERROR> a: 2: Exit\n",
                               TAG);
    EXPECT_EQ(c.unrecognised, 1u);
    EXPECT_EQ(c.first_unrecognised, 2u);
    ASSERT_EQ(c.lines.size(), 2u);
    EXPECT_EQ(c.lines[1].line_number, 3u);
}

// The run's last line cut inside, against the workstation's lines: the start of the next
// line (line numbers aside, a cut inside one included), another text, a line after the
// run's end, and a whole line that lost only its line end.
TEST_F(Captures, RunEndingInACutLine)
{
    const fs::path doc = runs_document({sample("valid")});
    const std::vector<std::string> workstation = shown(doc);
    ASSERT_EQ(workstation.size(), VALID_LINES);
    // Workstation line 37, the lens-shading step's 9th matrix line.
    ASSERT_TRUE(workstation[36].starts_with("<SENSOR><ERROR> print_matrix: 28: s5k3l8_matrix:"))
        << workstation[36];
    const struct {
        const char *name;
        size_t whole;    // workstation lines the device has whole
        std::string cut; // then its cut line
        std::optional<size_t> first_not_reached;
        bool starts_next;
        std::vector<std::string> differences; // kind and workstation line
    } cases[] = {
        {"InsideTheText", 36, workstation[36].substr(0, 60), 37, true, {}},
        {"InsideTheLineNumber", 36, "<SENSOR><ERROR> print_matrix: 10", 37, true, {}},
        {"AnotherBuildsLineNumber",
         36,
         "<SENSOR><ERROR> print_matrix: 1028: s5k3l8_matrix:2640.0",
         37,
         true,
         {}},
        {"OtherText",
         36,
         "<SENSOR><ERROR> print_matrix: 28: s5k3l8_matrix:9",
         38,
         false,
         {"changed 37"}},
        {"AfterTheRun",
         VALID_LINES,
         "<SENSOR><ERROR> s5k3l8_vorn_eeprom_format_cali",
         std::nullopt,
         false,
         {"extra 147"}},
        {"WholeButItsEnd", VALID_LINES - 1, workstation.back(), std::nullopt, false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<capture::device_line> device;
        for (size_t i = 0; i < c.whole; ++i) {
            device.push_back({i + 2, workstation[i], false, false});
        }
        device.push_back({c.whole + 2, c.cut, false, true});
        const capture::run_comparison r = capture::compare_run(device, workstation, true);
        ASSERT_EQ(r.incomplete.has_value(), c.first_not_reached.has_value());
        if (r.incomplete) {
            EXPECT_EQ(r.incomplete->first_line_not_reached, *c.first_not_reached);
            EXPECT_EQ(r.incomplete->lines_not_reached, VALID_LINES + 1 - *c.first_not_reached);
            EXPECT_EQ(r.incomplete->cut_line_starts_next, c.starts_next);
            EXPECT_EQ(r.incomplete->cut_line, c.starts_next ? c.whole + 2 : 0);
            EXPECT_EQ(r.incomplete->last_capture_line, c.whole + 2);
            EXPECT_EQ(r.incomplete->last_step, "s5k3l8_vorn_eeprom_format_lensshading");
        }
        std::vector<std::string> differences;
        for (const capture::line_difference &d : r.differences) {
            const char *kinds[] = {"same", "changed", "extra", "missing"};
            differences.push_back(std::string(kinds[static_cast<int>(d.kind)]) + " " +
                                  std::to_string(d.workstation_line));
        }
        EXPECT_EQ(differences, c.differences);
    }
}

} // namespace
