// The capture reader on captures written by the platform's own log formatter (Debian's
// build of the platform log library, through zorbel_logcat_writer) in every viewer
// format and modifier; encodings, line ends, standard input and input errors; the
// fields of each line format; the split into runs; and a run aligned with the
// workstation's lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "capture/capture_reader.h"
#include "capture/capture_runs.h"
#include "cli/errors.h"
#include "capture/library_text.h"
#include "capture/line_alignment.h"
#include "capture/run_comparison.h"
#include "logcat_captures.h"

namespace {

using namespace logcat_captures;
using capture::log_line;
using capture::parsed_capture;

// Handed to the reader as the library's tag: where a format shows tags, lines under another tag
// are counted in other_tag_lines and left out of lines.
constexpr char TAG[] = "zorbel";
constexpr char BANNER[] = "--------- beginning of main\n";
// The writer's camera host process, as the viewer shows it.
constexpr long HOST_PID = 2317;
// Differs from HOST_PID, so that a reader that swapped the two ids would fail.
constexpr long HOST_TID = 2404;
// Held as text because the uid field can also be a name, such as u0_a57.
constexpr char HOST_UID[] = "1047";
// valid.bin's run as the viewer shows it: 147 lines.
constexpr size_t VALID_LINES = 147;

TEST_F(Captures, EveryFormatAndModifierOfThePlatformFormatter)
{
    // One document serves every format below, so the expected texts are worked out once and only
    // the way the viewer shows them changes.
    const fs::path doc = runs_document({sample("valid")});
    const std::vector<std::string> texts = shown(doc);
    ASSERT_EQ(texts.size(), VALID_LINES);
    for (const format_row &f : FORMATS) {
        for (const modifier_row &m : MODIFIERS) {
            // The writer takes the modifier as part of the format's name, so the two table names
            // are simply joined. Each format is tried with each modifier.
            const std::string format = std::string(f.name) + m.name;
            SCOPED_TRACE(format);
            // Other tags only where the format shows the tag: a thread or raw capture
            // is one made with the viewer's filter.
            const parsed_capture c = capture::parse_capture(written(doc, format, f.tag), TAG);
            EXPECT_EQ(capture::format_name(c.format), std::string(f.name));
            EXPECT_EQ(c.tag_shown, f.tag);
            // With other tags asked for, the writer puts one foreign entry after each library
            // entry, so the count equals the document's entries. In a format without tags none are
            // written, as they could not be told from the library's lines.
            EXPECT_EQ(c.other_tag_lines, f.tag ? entries(doc) : 0);
            EXPECT_EQ(c.unrecognised, 0u);
            std::vector<read_back> want;
            want.reserve(texts.size());
            for (const std::string &t : texts) {
                // Raw prints the message alone, so its priority stays the null character. Every
                // other format shows E, and the tag is empty wherever the format does not print
                // it.
                want.push_back({std::string(f.name) == "raw" ? '\0' : 'E', f.tag ? TAG : "", t});
            }
            EXPECT_EQ(read_back_of(c), want);
            // front() on an empty vector is undefined, so the test has to stop here when nothing
            // was read.
            ASSERT_FALSE(c.lines.empty());
            const log_line &first = c.lines.front();
            // The number is that of the line holding the text, not of the entry's first line. The
            // long format prints a header line with the text beneath it, so the expected number
            // comes from the format's row.
            EXPECT_EQ(first.line_number, f.first_text_line);
            // Modifiers change how a time is written (year, zone, finer fractions), so the
            // expected string comes from the modifier's row, and the format's row decides whether
            // there is a time at all.
            EXPECT_EQ(first.time, f.time ? m.time : "");
            EXPECT_EQ(first.pid, f.pid ? std::optional<long>(HOST_PID) : std::nullopt);
            EXPECT_EQ(first.tid, f.tid ? std::optional<long>(HOST_TID) : std::nullopt);
            // The uid modifier has an effect only in formats that print the process id, so both
            // conditions must hold before a uid is expected.
            EXPECT_EQ(first.uid, m.uid && f.pid ? HOST_UID : "");
        }
    }
}

TEST_F(Captures, EncodingsAndLineEnds)
{
    const fs::path doc = runs_document({sample("valid")});
    const std::string plain = written(doc, "threadtime", true);
    // With bytes below 0x80 alone, each UTF-16 unit is the character's byte beside a zero byte,
    // and the UTF-8 form is the byte itself, so all the cases below carry the same text.
    ASSERT_TRUE(std::all_of(plain.begin(), plain.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    // The reference reading: each re-encoded capture must give these same lines, whatever its
    // bytes look like.
    const parsed_capture want = capture::parse_capture(plain, TAG);
    ASSERT_EQ(want.lines.size(), VALID_LINES);
    using capture::text_encoding;
    // Line ends are no part of the encoding, so CRLF text is still reported as utf8. The second
    // argument of utf16 chooses little-endian order and the third whether a byte order mark is
    // written; a capture without the mark has an encoding value of its own.
    const struct {
        const char *name;
        std::string bytes;
        text_encoding encoding;
    } cases[] = {
        {"CRLF", crlf(plain), text_encoding::utf8},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + plain, text_encoding::utf8_bom},
        {"UTF-16 LE", utf16(plain, true), text_encoding::utf16_le},
        {"UTF-16 BE", utf16(plain, false), text_encoding::utf16_be},
        // A Windows shell's redirect of adb's output.
        {"UTF-16 LE, CRLF", utf16(crlf(plain), true), text_encoding::utf16_le},
        {"UTF-16 LE without BOM, CRLF", utf16(crlf(plain), true, false),
         text_encoding::utf16_le_unmarked},
        {"UTF-16 BE without BOM", utf16(plain, false, false), text_encoding::utf16_be_unmarked},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const parsed_capture got = capture::parse_capture(c.bytes, TAG);
        EXPECT_EQ(got.encoding, c.encoding);
        EXPECT_EQ(read_back_of(got), read_back_of(want));
        ASSERT_EQ(got.lines.size(), want.lines.size());
        // read_back holds just the priority, tag and text, so numbers and times are compared here.
        // Equal numbers also show that a CRLF pair ends one line, not two.
        for (size_t i = 0; i < got.lines.size(); ++i) {
            EXPECT_EQ(got.lines[i].line_number, want.lines[i].line_number);
            EXPECT_EQ(got.lines[i].time, want.lines[i].time);
        }
    }
}

// Characters outside ASCII in UTF-16: one of two bytes, one of a surrogate pair, a high
// surrogate without its low half, and a lone last byte.
TEST(CaptureText, Utf16ToUtf8)
{
    // The length is given because the text holds zero bytes: a plain C string would end after
    // three bytes. The 17 are the mark (2), U+00E9 (2), the pair (4), the lone high surrogate (2),
    // x (2), CR and LF (4) and the odd byte (1).
    const std::string le("\xFF\xFE"
                         "\xE9\x00"
                         "\x3D\xD8\x00\xDE"
                         "\x3D\xD8"
                         "x\x00"
                         "\r\x00\n\x00"
                         "\x41",
                         17);
    const capture::capture_text t = capture::decode_capture(le);
    EXPECT_EQ(t.encoding, capture::text_encoding::utf16_le);
    // D83D with DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600, or F0 9F 98 80 in UTF-8. The
    // lone high surrogate becomes U+FFFD (EF BF BD) without swallowing the x after it, and the odd
    // last byte becomes a U+FFFD on a line of its own.
    EXPECT_EQ(t.lines,
              (std::vector<std::string>{"\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBDx", "\xEF\xBF\xBD"}));
    // The same first characters with the bytes of each unit swapped. The explicit length of 8 is
    // needed here too, because the third byte is already zero.
    const std::string be("\xFE\xFF"
                         "\x00\xE9"
                         "\xD8\x3D\xDE\x00",
                         8);
    EXPECT_EQ(capture::decode_capture(be).lines,
              (std::vector<std::string>{"\xC3\xA9\xF0\x9F\x98\x80"}));
}

// Standard input ("-") through a pipe from another process, as adb logcat | zorbel-otp.
TEST_F(Captures, StandardInput)
{
    const fs::path doc = runs_document({sample("valid")});
    const std::string bytes = written(doc, "time", true);
    // Runs read_capture with standard input replaced by a pipe that a child process fills, and
    // returns the lines and the error text. A separate writer is needed because a pipe holds a
    // limited amount: one process writing a long capture before reading it would block for good.
    const auto through_pipe = [](const std::string &content) {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        const pid_t child = fork();
        if (child == 0) {
            // Were the child to keep this read end, a reader that gave up early would leave it
            // blocked on a full pipe instead of failing in write.
            close(ends[0]);
            size_t done = 0;
            // write may accept fewer bytes than it is offered, so the loop goes on from where the
            // last call stopped.
            while (done < content.size()) {
                const ssize_t n = write(ends[1], content.data() + done, content.size() - done);
                if (n <= 0) {
                    _exit(1);
                }
                done += static_cast<size_t>(n);
            }
            // _exit leaves without running exit handlers or flushing the output buffers copied
            // from the test process. It also closes the child's write end, which is half of what
            // gives the reader its end of file.
            _exit(0);
        }
        // The other half: while the parent holds a write end open, the reader sees no end of file
        // and waits forever.
        close(ends[1]);
        // Keeps the test process's real standard input, since dup2 on the next line closes
        // descriptor 0 before reusing it.
        const int saved = dup(STDIN_FILENO);
        dup2(ends[0], STDIN_FILENO);
        // Descriptor 0 now refers to the pipe, so this one is spare. Left open, it would keep the
        // pipe readable after standard input is restored.
        close(ends[0]);
        std::string error;
        std::vector<read_back> lines;
        // The error is caught here rather than by the caller, so that standard input is restored
        // and the child reaped on failure as well.
        try {
            lines = read_back_of(capture::read_capture("-", TAG));
        } catch (const cli::input_error &e) {
            error = e.what();
        }
        // Restoring standard input drops the last read end of the pipe. This has to come before
        // waitpid: a child still blocked on a full pipe is then stopped instead of being waited
        // for without end.
        dup2(saved, STDIN_FILENO);
        close(saved);
        int status = 0;
        waitpid(child, &status, 0);
        // Zero means that the child reached _exit(0), so the whole content went through the pipe.
        // A failed write or a signal gives another status.
        EXPECT_EQ(status, 0);
        return std::make_pair(lines, error);
    };
    const auto [lines, error] = through_pipe(bytes);
    EXPECT_EQ(error, "");
    EXPECT_EQ(lines, read_back_of(capture::parse_capture(bytes, TAG)));
    EXPECT_EQ(lines.size(), VALID_LINES);
    // Standard input has no path, so the message opens with "standard input" where a file's would
    // have its name.
    EXPECT_EQ(through_pipe("hello\n").second,
              "standard input: not in a log format known to the tool (brief, process, tag, "
              "thread, raw, time, threadtime or long); line 1: \"hello\"");
}

TEST_F(Captures, InputErrors)
{
    const std::string not_known = "not in a log format known to the tool (brief, process, tag, "
                                  "thread, raw, time, threadtime or long); ";
    const struct {
        const char *name;
        std::string bytes;
        std::string error;
    } cases[] = {
        {"Empty", "", "no log line in the capture"},
        {"BannerOnly", std::string(BANNER) + "   \n", "no log line in the capture"},
        {"NoFormat", "hello world\n", not_known + "line 1: \"hello world\""},
        {"AfterBanner", std::string(BANNER) + "\n12:00 zorbel said x\n",
         not_known + "line 3: \"12:00 zorbel said x\""},
        {"LongLine", std::string(130, 'x') + "\x1b\n",
         not_known + "line 1: \"" + std::string(120, 'x') + "...\""},
        {"ControlBytes", "a\tb\x7f\xc3\xa9\n", not_known + "line 1: \"a\\x09b\\x7f\\xc3\\xa9\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(input_error_of(c.bytes), c.error);
    }

    // Errors met through read_capture begin with the path, unlike those of the cases above.
    const auto read_error = [](const std::string &path) {
        try {
            capture::read_capture(path, TAG);
        } catch (const cli::input_error &e) {
            return std::string(e.what());
        }
        // Stands for a call that did not throw, so that an unexpected success shows up as a
        // mismatch in the comparison.
        return std::string("(no error)");
    };
    const std::string missing = (dir_ / "missing.txt").string();
    EXPECT_EQ(read_error(missing), missing + ": no such file");
    EXPECT_EQ(read_error(dir_.string()), dir_.string() + ": is a folder, not a capture");
    const std::string notes = (dir_ / "notes.txt").string();
    std::ofstream(notes) << "hello\n";
    EXPECT_EQ(read_error(notes), notes + ": " + not_known + "line 1: \"hello\"");
}

// Each format's fields on lines that the writer's entries do not make: tags with
// parentheses, longer than the padding, uid names, other zones, large ids, empty texts.
TEST(LogcatLine, FieldsOfEachFormat)
{
    using capture::line_format;
    // log_line is filled in the order line number, priority, tag, time, uid, pid, tid, text. An
    // empty want means that parse_line must refuse the line. Ids that a format does not print are
    // nullopt, not 0, and padding around tags and ids is dropped.
    const struct {
        line_format format{};
        const char *line{};
        std::optional<log_line> want; // line_number left 0
    } cases[] = {
        {line_format::brief, "D/ae (thread)(  612): frame 12",
         log_line{0, 'D', "ae (thread)", "", "", 612, std::nullopt, "frame 12"}},
        {line_format::brief, "I/CameraService( 612): connect",
         log_line{0, 'I', "CameraService", "", "", 612, std::nullopt, "connect"}},
        {line_format::brief, "E/zorbel  (u0_a57: 2317): x",
         log_line{0, 'E', "zorbel", "", "u0_a57", 2317, std::nullopt, "x"}},
        {line_format::brief,
         "E/zorbel  ( 2317):", log_line{0, 'E', "zorbel", "", "", 2317, std::nullopt, ""}},
        {line_format::time, "12-22 08:51:29.123 -0800 E/zorbel  ( 2317): a: b",
         log_line{0, 'E', "zorbel", "12-22 08:51:29.123 -0800", "", 2317, std::nullopt, "a: b"}},
        {line_format::threadtime,
         "2023-12-22 16:51:29.123456789 +0530 10057  2317  2404 W zorbel  : a (b): c",
         log_line{0, 'W', "zorbel", "2023-12-22 16:51:29.123456789 +0530", "10057", 2317, 2404,
                  "a (b): c"}},
        {line_format::threadtime, "12-22 16:51:29.123 4194304 4194305 E zorbel  :",
         log_line{0, 'E', "zorbel", "12-22 16:51:29.123", "", 4194304, 4194305, ""}},
        // monotonic on a device: seconds since it started.
        {line_format::threadtime, "    123.456789  2317  2404 E zorbel  : x",
         log_line{0, 'E', "zorbel", "123.456789", "", 2317, 2404, "x"}},
        {line_format::process, "E( 2317) a  (b)  (zorbel)",
         log_line{0, 'E', "zorbel", "", "", 2317, std::nullopt, "a  (b)"}},
        {line_format::thread, "E( 2317: 2404)", log_line{0, 'E', "", "", "", 2317, 2404, ""}},
        {line_format::long_form, "[ 12-22 16:51:29.123  2317: 2404 E/CameraService ]",
         log_line{0, 'E', "CameraService", "12-22 16:51:29.123", "", 2317, 2404, ""}},
        {line_format::raw, "anything: at all",
         log_line{0, '\0', "", "", "", std::nullopt, std::nullopt, "anything: at all"}},
        // Lines not in the format.
        {line_format::brief, "E/zorbel  ( 2317) x", std::nullopt},
        {line_format::brief, "X/zorbel  ( 2317): x", std::nullopt},
        {line_format::brief, "E/zorbel  (12a4): x", std::nullopt},
        {line_format::threadtime, "12-22 16:51:29.123 E/zorbel  ( 2317): x", std::nullopt},
        {line_format::time, "12-22 16:51:29 E/zorbel  ( 2317): x", std::nullopt},
        {line_format::thread, "E( 2317) x", std::nullopt},
        {line_format::process, "E( 2317: 2404) x", std::nullopt},
        {line_format::long_form, "[ 12-22 16:51:29.123  2317: 2404 E/zorbel", std::nullopt},
        {line_format::tag, "E/zorbel", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        const std::optional<log_line> got = capture::parse_line(c.format, c.line);
        // Stops on a mismatch, so that past the check below both optionals hold a value and can be
        // dereferenced. The line number is not compared, as parse_line sees a single line and
        // cannot know its place.
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (!got) {
            continue;
        }
        EXPECT_EQ(got->priority, c.want->priority);
        EXPECT_EQ(got->tag, c.want->tag);
        EXPECT_EQ(got->time, c.want->time);
        EXPECT_EQ(got->uid, c.want->uid);
        EXPECT_EQ(got->pid, c.want->pid);
        EXPECT_EQ(got->tid, c.want->tid);
        EXPECT_EQ(got->text, c.want->text);
    }
}

// The capture's format from its first log line; where that line fits two formats, the
// one that reads the most lines. Lines in no form of it, and of other tags, are skipped.
TEST(CaptureReader, FormatSkippedLinesAndEscapes)
{
    using capture::line_format;
    const parsed_capture brief = capture::parse_capture(
        std::string(BANNER) + "E/zorbel  ( 2317): <SENSOR><ERROR> a: 1: Enter\n"
                              "adb: device offline\n"
                              "I/other   (   12): x\n"
                              "E/zorbel  ( 2317): b\\x0Ac\\x5C\n",
        TAG);
    EXPECT_EQ(brief.format, line_format::brief);
    // Only the adb message counts: the banner is expected in a capture, and the other tag's line
    // does fit the format.
    EXPECT_EQ(brief.unrecognised, 1u);
    EXPECT_EQ(brief.first_unrecognised, 3u);
    EXPECT_EQ(brief.other_tag_lines, 1u);
    ASSERT_EQ(brief.lines.size(), 3u);
    EXPECT_EQ(brief.lines[0].text, "<SENSOR><ERROR> a: 1: Enter");
    EXPECT_EQ(brief.lines[1].line_number, 5u);
    EXPECT_EQ(brief.lines[1].text, "b");
    EXPECT_EQ(brief.lines[2].line_number, 5u);
    EXPECT_EQ(brief.lines[2].text, "c\\");

    // In the tag case the first line also reads as brief, with the tag "zorbel  : a", the id 1 and
    // the text "b", but the second has no ids, so tag reads more lines. Raw fits any line, so it
    // is taken here because the texts have the library's own form; "hello world" above is refused
    // instead.
    const struct {
        const char *name;
        const char *bytes;
        line_format format;
    } cases[] = {
        // Both lines fit the thread format; only the first fits process as well.
        {"ThreadWithATagLikeEnd",
         "E( 2317: 2404) <SENSOR><ERROR> a: 1: b  (x)\nE( 2317: 2404) <SENSOR><ERROR> a: 2: c\n",
         line_format::thread},
        // Process lines with the uid fit thread too, but show their tag.
        {"ProcessWithUid", "E( 1047: 2317) a  (zorbel)\nE( 1047: 2317) b  (zorbel)\n",
         line_format::process},
        // A tag-format text that holds what brief's ids look like.
        {"TagWithIdsInItsText", "E/zorbel  : a(1): b\nE/zorbel  : c\n", line_format::tag},
        {"RawFromTheLibrary",
         "s5k3l8_vorn_eeprom_format_pdafgain:22,Enter\ns5k3l8_vorn_eeprom_format_pdafgain:100,Exit\n",
         line_format::raw},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(capture::parse_capture(c.bytes, TAG).format, c.format);
    }
}

// Masking replaces the number after the function's name with # and a pointer's value, hexadecimal
// or (nil), with <pointer>. Both spellings, "name: 61:" and "name:33,", come out with a space
// before the #. Other numbers stay, such as the buffer size 4954, because a difference there is a
// real one. A bare 0x without digits is not taken for a pointer.
TEST(LibraryText, Masked)
{
    const struct {
        const char *text;
        const char *masked;
    } cases[] = {
        {"<SENSOR><ERROR> s5k3l8_vorn_checksum: 61: Enter",
         "<SENSOR><ERROR> s5k3l8_vorn_checksum: #: Enter"},
        {"s5k3l8_vorn_eeprom_format_calibration_data:33,Total bytes in OTP buffer: 4954",
         "s5k3l8_vorn_eeprom_format_calibration_data: #,Total bytes in OTP buffer: 4954"},
        {"<SENSOR><ERROR> d: 35: failed: Buff pointer 0x7ffc8d2e10a0 buffer size 0",
         "<SENSOR><ERROR> d: #: failed: Buff pointer <pointer> buffer size 0"},
        {"<SENSOR><ERROR> d: 35: failed: Buff pointer (nil) buffer size 0",
         "<SENSOR><ERROR> d: #: failed: Buff pointer <pointer> buffer size 0"},
        {"<SENSOR><ERROR> d: 35: failed: Buff pointer 0x buffer size 0",
         "<SENSOR><ERROR> d: #: failed: Buff pointer 0x buffer size 0"},
        {"name: x: not a line number", "name: x: not a line number"},
        {"no name at all", "no name at all"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(capture::masked(c.text), c.masked);
    }
}

// Lines as two characters: the key (what pairs lines as changed) and the rest.
std::string rendered_alignment(const std::string &device, const std::string &workstation)
{
    // Each line is two characters and a space, hence the step of 3. "a1 b2" gives a1 and b2 as
    // lines, a and b as keys. The bound needs both characters to be there, so an empty string
    // gives no lines.
    const auto lines = [](const std::string &s, bool keys) {
        std::vector<std::string> out;
        for (size_t i = 0; i + 1 < s.size(); i += 3) {
            out.push_back(keys ? s.substr(i, 1) : s.substr(i, 2));
        }
        return out;
    };
    std::string out;
    for (const capture::aligned_line &a :
         capture::align_lines(lines(device, false), lines(workstation, false), lines(device, true),
                              lines(workstation, true))) {
        // Indexed by the numeric value of the alignment kind, so the order of the symbols has to
        // follow the enum: same, changed, extra, missing. A reordered enum would make this print
        // the wrong symbols.
        const char kind[] = {'=', '~', '+', '-'};
        // The two indices are printed without a separator, which stays readable because the cases
        // have fewer than ten lines a side: "~21 " is device 2 changed against workstation 1.
        out += std::string(1, kind[static_cast<int>(a.kind)]) + std::to_string(a.device) +
               std::to_string(a.workstation) + " ";
    }
    return out;
}

// = same, ~ changed, + extra (device only), - missing (workstation only), each with
// its device and workstation index (or position, on the side it is not on).
TEST(LineAlignment, Cases)
{
    // In GapPairedByKey, a1 and d1 match exactly and leave x1 b2 facing b1. Key x has no partner,
    // so it is extra at workstation position 1 (+11), while b2 and b1 share a key and pair as
    // changed (~21). In RemovedAmongRepeats the repeats match from the front, so the one reported
    // missing is the last, not one in the middle.
    const struct {
        const char *name;
        const char *device;
        const char *workstation;
        const char *aligned;
    } cases[] = {
        {"Same", "a1 b1 c1", "a1 b1 c1", "=00 =11 =22 "},
        {"RemovedFromTheMiddle", "a1 b1 d1 e1", "a1 b1 c1 d1 e1", "=00 =11 -22 =23 =34 "},
        {"RemovedAmongRepeats", "a1 a1 b1 a1", "a1 a1 b1 a1 a1", "=00 =11 =22 =33 -44 "},
        {"Changed", "a1 b2 c1", "a1 b1 c1", "=00 ~11 =22 "},
        {"OtherKeyIsNotChanged", "a1 x1 c1", "a1 b1 c1", "=00 +11 -21 =22 "},
        {"ExtraAtTheEnd", "a1 b1 c1 z1", "a1 b1 c1", "=00 =11 =22 +33 "},
        {"MissingAtTheStart", "b1 c1", "a1 b1 c1", "-00 =01 =12 "},
        {"GapPairedByKey", "a1 x1 b2 d1", "a1 b1 d1", "=00 +11 ~21 =32 "},
        {"DeviceEmpty", "", "a1 b1", "-00 -01 "},
        {"BothEmpty", "", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rendered_alignment(c.device, c.workstation), c.aligned);
    }
}

// Two runs (erased.bin, then valid.bin) amid other tags, with their lines and times:
// each library entry is followed by another tag's, a millisecond apart.
TEST_F(Captures, RunsWithTheirTimes)
{
    const fs::path doc = runs_document({sample("erased"), sample("valid")});
    const std::string bytes = written(doc, "threadtime", true);
    const parsed_capture c = capture::parse_capture(bytes, TAG);
    const capture::capture_runs r = capture::split_runs(c);
    EXPECT_EQ(r.lines_before_first_run, 0u);
    ASSERT_EQ(r.runs.size(), 2u);
    // erased.bin: 17 entries, a line each, from line 2 on.
    EXPECT_EQ(r.runs[0].count, 17u);
    EXPECT_EQ(r.runs[0].first_line_number, 2u);
    EXPECT_EQ(r.runs[0].last_line_number, 34u);
    EXPECT_EQ(r.runs[0].start_time, "12-22 16:51:29.123");
    // Two entries, so two milliseconds, for each step: 123 + 16 * 2 = 155.
    EXPECT_EQ(r.runs[0].end_time, "12-22 16:51:29.155");
    // valid.bin: 147 entries; "written number of bytes" takes two lines, the second
    // without text.
    EXPECT_EQ(r.runs[1].count, VALID_LINES);
    // An index into the kept lines, not into the file: the first run holds 0 to 16, so the second
    // begins at 17.
    EXPECT_EQ(r.runs[1].first, 17u);
    EXPECT_EQ(r.runs[1].first_line_number, 36u);
    // 36 + 146 * 2 = 328, and one more for the entry that takes two lines.
    EXPECT_EQ(r.runs[1].last_line_number, 329u);
    EXPECT_EQ(r.runs[1].start_time, "12-22 16:51:29.157");
    // 157 + 146 * 2 = 449. The second line of the two-line entry shares its entry's time, so
    // unlike the line number it adds nothing.
    EXPECT_EQ(r.runs[1].end_time, "12-22 16:51:29.449");
    EXPECT_EQ(capture::run_lines_of(c, r.runs[1]).front().text,
              "<SENSOR><ERROR> s5k3l8_vorn_eeprom_format_calibration_data: 28: Enter");

    // The log lost the first run's start: its other lines come before the first run.
    const capture::capture_runs lost =
        capture::split_runs(capture::parse_capture(without_lines(bytes, {2}), TAG));
    // The 17 lines less the removed Enter. They cannot be given to a run, because a run begins at
    // its Enter line, so they are counted apart.
    EXPECT_EQ(lost.lines_before_first_run, 16u);
    ASSERT_EQ(lost.runs.size(), 1u);
    // 35 instead of 36, since removing a line moves up everything after it.
    EXPECT_EQ(lost.runs[0].first_line_number, 35u);
}

// split_runs throws an input error both when the capture keeps no line and when it has lines but
// none that starts a run. The second message gives the number of lines and where they begin, so
// that the reader of it can find them.
TEST(CaptureRuns, NoLinesOrNoStart)
{
    const auto split_error = [](const std::string &bytes) {
        try {
            capture::split_runs(capture::parse_capture(bytes, TAG));
        } catch (const cli::input_error &e) {
            return std::string(e.what());
        }
        return std::string("(no error)");
    };
    // The line is well formed, so parsing succeeds and the error comes from the split, which finds
    // nothing under the tag.
    EXPECT_EQ(split_error("I/other   (   12): x\n"), "no line of the tag zorbel in the capture");
    const std::string no_start =
        " but no start of a run (a line \"<SENSOR><ERROR> "
        "s5k3l8_vorn_eeprom_format_calibration_data: N: Enter\"): the device's log no longer "
        "held it, or the capture began after it";
    EXPECT_EQ(split_error("I/other   (   12): x\n"
                          "E/zorbel  ( 2317): <SENSOR><ERROR> s5k3l8_vorn_checksum: 61: Enter\n"
                          "E/zorbel  ( 2317): <SENSOR><ERROR> s5k3l8_vorn_checksum: 75: Exit\n"),
              "2 lines of the tag zorbel from line 2 on," + no_start);
    // The thread format prints no tag, so the message speaks of the library's lines rather than
    // the tag's.
    EXPECT_EQ(split_error("E( 2317: 2404) <SENSOR><ERROR> s5k3l8_vorn_checksum: 61: Enter\n"),
              "1 line of the library from line 1 on," + no_start);
}

std::vector<std::string> summaries(const capture::run_comparison &c)
{
    std::vector<std::string> out;
    for (const capture::block_comparison &b : c.blocks) {
        out.push_back(capture::block_summary(b));
    }
    return out;
}

// Takes a capture from bytes to a comparison of its last run with the workstation's lines.
// split_runs throws when there is no run start, so runs.back() has a run to return. The final true
// tells compare_run that nothing follows the run, which lets a missing tail count as cut short
// rather than as differences.
capture::run_comparison last_run_against(const std::string &bytes,
                                         const std::vector<std::string> &workstation)
{
    const parsed_capture c = capture::parse_capture(bytes, TAG);
    const capture::capture_runs r = capture::split_runs(c);
    return capture::compare_run(capture::device_lines_of(capture::run_lines_of(c, r.runs.back())),
                                workstation, true);
}

// One summary for each block, in the order the comparison reports them. The order matters to the
// tests that replace an entry by its index, such as 2 for lens shading.
const std::vector<std::string> ALL_VALID = {
    "module info: valid on both sides",  "white balance: valid on both sides",
    "lens shading: valid on both sides", "auto focus: valid on both sides",
    "PDAF: valid on both sides",         "dual camera: valid on both sides",
};

TEST_F(Captures, SameRunAndOneLineRemovedFromTheMiddle)
{
    const fs::path doc = runs_document({sample("valid")});
    const std::string bytes = written(doc, "threadtime", true);
    const capture::run_comparison same = last_run_against(bytes, shown(doc));
    EXPECT_TRUE(same.same());
    EXPECT_FALSE(same.incomplete.has_value());
    EXPECT_EQ(summaries(same), ALL_VALID);

    // Workstation line 26, the lens-shading checksum's "good", is capture line 52; the
    // line before it is capture line 50.
    const std::vector<std::string> workstation = shown(doc);
    ASSERT_EQ(workstation[25],
              "<SENSOR><ERROR> s5k3l8_vorn_checksum: 70: s5k3l8_eeprom_Checksum good");
    ASSERT_NE(bytes.find(workstation[25]), std::string::npos);
    const capture::run_comparison removed =
        last_run_against(without_lines(bytes, {52}), workstation);
    ASSERT_EQ(removed.differences.size(), 1u);
    const capture::line_difference &d = removed.differences[0];
    EXPECT_EQ(d.kind, capture::alignment_kind::missing);
    // A missing line has no place of its own in the capture, so it is reported at the device line
    // before it.
    EXPECT_EQ(d.capture_line, 50u);
    EXPECT_EQ(d.workstation_line, 26u);
    EXPECT_EQ(d.device, "");
    EXPECT_EQ(d.workstation, workstation[25]);
    // Later lines of the run were matched, so the gap is a missing line and not the end of a cut
    // capture.
    EXPECT_FALSE(removed.incomplete.has_value());
    std::vector<std::string> one_missing = ALL_VALID;
    one_missing[2] = "lens shading: valid on both sides, 1 line of its step differs";
    EXPECT_EQ(summaries(removed), one_missing);
}

// The device's module has an empty lens-shading block; the workstation's dump is valid.
TEST_F(Captures, EmptyBlockOnTheDevice)
{
    // The dump is the valid one but for its lens-shading flag, so differences come from that one
    // block and from what depends on it.
    const fs::path device_doc =
        runs_document({valid_but("lsc_empty", R"("lens_shading": {"flag": 0})")});
    const std::string bytes = written(device_doc, "brief", false);
    const fs::path doc = runs_document({sample("valid")});
    const capture::run_comparison c = last_run_against(bytes, shown(doc));
    EXPECT_FALSE(c.incomplete.has_value());
    EXPECT_EQ(summaries(c), (std::vector<std::string>{
                                "module info: valid on both sides",
                                "white balance: valid on both sides",
                                "lens shading: device empty, workstation valid",
                                "auto focus: valid on both sides",
                                "PDAF: valid on both sides",
                                "dual camera: valid on both sides",
                            }));
    // In the lens-shading step the device's one line in place of the workstation's 61;
    // at the end the published failure, and the items query with is_lsc 0.
    std::vector<std::string> kinds;
    for (const capture::line_difference &d : c.differences) {
        const char kind[] = {'=', '~', '+', '-'};
        kinds.push_back(std::string(1, kind[static_cast<int>(d.kind)]) +
                        std::to_string(d.workstation_line));
    }
    std::vector<std::string> want;
    for (size_t line = 24; line <= 84; ++line) {
        want.push_back((line == 28 ? "~" : "-") + std::to_string(line));
    }
    // An extra line has no workstation line, so it carries the number of the one before it: the
    // failure message falls between 146 and 147.
    want.emplace_back("+146");
    want.emplace_back("~147");
    EXPECT_EQ(kinds, want);
    EXPECT_EQ(c.differences[4].device,
              "<SENSOR><ERROR> s5k3l8_vorn_eeprom_format_lensshading: 74: LSC : empty or invalid "
              "data");
    EXPECT_EQ(c.differences[4].workstation,
              "<SENSOR><ERROR> s5k3l8_vorn_eeprom_format_lensshading: 98: EEPROM: s5k3l8_matrix "
              "MESH R MATRIX");
    EXPECT_EQ(c.differences[4].capture_line, 25u);
    // Indices 0 to 60 are the lens-shading step, so 61 is the extra line at the end.
    EXPECT_EQ(c.differences[61].device,
              "<SENSOR><ERROR> s5k3l8_vorn_eeprom_format_calibration_data: 66: failed. OTP "
              "ERROR. 0x10");
}

// The capture cut after its 100th line (head -100): inside the lens-shading step.
TEST_F(Captures, CutCaptureIsIncomplete)
{
    const fs::path doc = runs_document({sample("valid")});
    const std::string bytes = first_lines(written(doc, "threadtime", true), 100);
    const capture::run_comparison c = last_run_against(bytes, shown(doc));
    ASSERT_TRUE(c.incomplete.has_value());
    EXPECT_EQ(c.incomplete->last_step, "s5k3l8_vorn_eeprom_format_lensshading");
    EXPECT_EQ(c.incomplete->last_capture_line, 100u);
    // The device's 50 lines are the workstation's first 50; the other 97 are not reached,
    // and no difference.
    EXPECT_EQ(c.incomplete->lines_not_reached, VALID_LINES - 50);
    EXPECT_EQ(c.incomplete->first_line_not_reached, 51u);
    EXPECT_FALSE(c.incomplete->format_call_complete);
    EXPECT_TRUE(c.differences.empty());
    // No difference is not enough for same(): the part that was reached agrees, but the unread
    // rest may not, so an incomplete run is not reported as the same.
    EXPECT_FALSE(c.same());
    EXPECT_EQ(summaries(c), (std::vector<std::string>{
                                "module info: valid on both sides",
                                "white balance: valid on both sides",
                                "lens shading: device cut short, workstation valid",
                                "auto focus: device not reached, workstation valid",
                                "PDAF: device not reached, workstation valid",
                                "dual camera: device not reached, workstation valid",
                            }));

    // Cut before the items query, the last of 148 lines: the format call is whole.
    const std::string before_items = first_lines(written(doc, "threadtime", false), 147);
    const capture::run_comparison items = last_run_against(before_items, shown(doc));
    ASSERT_TRUE(items.incomplete.has_value());
    // The last step is named from the last line that the capture holds, not from the one that
    // should have come next.
    EXPECT_EQ(items.incomplete->last_step, "s5k3l8_vorn_eeprom_format_arcsoft");
    EXPECT_EQ(items.incomplete->lines_not_reached, 1u);
    EXPECT_EQ(items.incomplete->first_line_not_reached, VALID_LINES);
    EXPECT_TRUE(items.incomplete->format_call_complete);
    // The blocks are judged from the format call, which is whole, so they keep their verdicts
    // although the run itself is still incomplete.
    EXPECT_EQ(summaries(items), ALL_VALID);

    // A run that a later one follows has ended: what it lacks is missing.
    const parsed_capture two = capture::parse_capture(
        first_lines(written(doc, "threadtime", false), 51) + written(doc, "threadtime", false),
        TAG);
    // The cut capture gives the first run its banner and 50 lines; the full one appended to it
    // starts the second run, which ends the first.
    const capture::capture_runs r = capture::split_runs(two);
    ASSERT_EQ(r.runs.size(), 2u);
    // False because another run follows. The same 50 lines that counted as a cut capture above now
    // give 147 - 50 = 97 missing lines.
    const capture::run_comparison first = capture::compare_run(
        capture::device_lines_of(capture::run_lines_of(two, r.runs[0])), shown(doc), false);
    EXPECT_FALSE(first.incomplete.has_value());
    ASSERT_EQ(first.differences.size(), VALID_LINES - 50);
    EXPECT_EQ(first.differences.front().kind, capture::alignment_kind::missing);
    EXPECT_EQ(first.differences.front().capture_line, 51u);
    EXPECT_EQ(first.differences.front().workstation_line, 51u);
}

} // namespace
