// Reading a log capture as the device's log viewer saved it (adb logcat -d, in any of
// its formats and modifiers, in UTF-8 or UTF-16), or a bug report holding one, from a
// file or standard input, as it streams: the lines of one tag, each with what its
// format shows, handed on one by one, the daemon's repeat lines expanded.
#ifndef ZORBEL_OTP_CAPTURE_CAPTURE_READER_H
#define ZORBEL_OTP_CAPTURE_CAPTURE_READER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "capture/capture_text.h"
#include "capture/logcat_line.h"

namespace capture {

// The log section of a bug report that was read.
struct read_section {
    std::string name;       // "SYSTEM LOG"
    std::string command;    // "logcat -v threadtime -v printable -v uid -d *:v"
    size_t header_line = 0; // its header's line in the capture
    size_t last_line = 0;   // its last line
};

// What reading a capture found, beside the tag's lines.
struct capture_info {
    text_encoding encoding = text_encoding::utf8;
    line_format format = line_format::brief; // of the capture's (or section's) first log line
    std::string tag;                         // the tag asked for
    // False for thread and raw, which show no tag: every line is then taken as one of
    // the tag's (a capture made with the viewer's filter, -s TAG).
    bool tag_shown = true;
    size_t other_tag_lines = 0;    // lines of other tags, skipped
    size_t unrecognised = 0;       // lines in no form of the capture's format, skipped
    size_t first_unrecognised = 0; // the first one's line number; 0 when none
    // A bug report, or a section cut out of one: only its log section is read.
    bool bug_report = false;
    std::optional<read_section> section; // the log section read
    size_t other_sections = 0;           // the bug report's sections not read
    // The daemon's repeat lines between two equal lines of the tag, and the lines they
    // stand for; those not between two equal lines are skipped.
    size_t repeat_lines = 0;
    uint64_t squashed_lines = 0;
    size_t unpaired_repeat_lines = 0;
    // The capture's last line when it has no line end (cut inside it); 0 when it ends
    // in one.
    size_t cut_line = 0;
};

// Where the tag's lines go, in capture order.
class library_sink {
  public:
    library_sink() = default;
    virtual ~library_sink() = default;
    library_sink(const library_sink &) = delete;
    library_sink &operator=(const library_sink &) = delete;

    virtual void take(const log_line &line) = 0;
    // `count` more lines the same as `line` (the one taken last), for which the daemon's
    // repeat line at capture line `repeat_line` stands.
    virtual void take_repeats(const log_line &line, uint64_t count, size_t repeat_line) = 0;
};

// The capture's format is that of its first log line (the viewer's banners, "---------
// beginning of main", and blank lines aside); where that line fits several formats, the
// one that reads the most of its first lines. A bug report's log sections are found by
// their headers; the first that holds the tag's lines is read, each in its own format.
// The tag's lines go to the sink with printable escapes decoded, one per line of text
// (a long entry's text lines each); lines without text are left out, as the long
// format's blank separators cannot be told from them. A repeat line of the daemon
// between two equal lines of the tag stands for that many more of them.
//
// cli::input_error (without the file's name) for a capture without a log line, one
// whose first line is in no format (quoting it), a bug report without a log section
// that holds the tag's lines, and a capture in a format without tags (thread, raw) that
// holds lines in neither of the library's forms (it says how to capture instead). A zip
// is refused before, by capture_source and parse_capture, which say how to unpack it.
class capture_reader {
  public:
    capture_reader(std::string_view tag, library_sink &sink);
    ~capture_reader();
    capture_reader(const capture_reader &) = delete;
    capture_reader &operator=(const capture_reader &) = delete;

    void feed(std::string_view bytes);
    capture_info finish();

  private:
    struct state;
    std::unique_ptr<state> state_;
};

// The capture's name in messages: the path, or "standard input" for "-".
std::string capture_name(const std::string &path);

// A capture read from the file at path, or from standard input for "-", a piece at a
// time; with twice, it can be read once more (standard input is kept in an unnamed
// temporary file as it is read, for that).
class capture_source {
  public:
    capture_source(const std::string &path, bool twice);
    ~capture_source();
    capture_source(const capture_source &) = delete;
    capture_source &operator=(const capture_source &) = delete;

    const std::string &name() const { return name_; }
    // The whole capture through a reader into the sink. cli::input_error names the
    // capture ("standard input" for "-") and the cause.
    capture_info read(std::string_view tag, library_sink &sink);

  private:
    std::string name_;
    int fd_ = -1;
    bool owned_ = false; // fd_ is ours to close (not standard input)
    bool twice_ = false;
    off_t start_ = 0; // where the capture starts in a file that can seek
    bool seekable_ = false;
    int kept_fd_ = -1; // standard input as read, for the second time
    bool read_once_ = false;
};

// The whole capture, with every line of the tag (repeats expanded), in memory.
struct parsed_capture : capture_info {
    std::vector<log_line> lines;
};

parsed_capture parse_capture(std::string_view bytes, std::string_view tag);
parsed_capture read_capture(const std::string &path, std::string_view tag);

} // namespace capture

#endif
