// The library's log texts as its formats print them: "<SENSOR><ERROR> name: 28: body"
// or "name:33,body", where name is the function or step that logged the line and 28
// the source line of the logging call. The steps of a run in the order they log.
#ifndef ZORBEL_OTP_CAPTURE_LIBRARY_TEXT_H
#define ZORBEL_OTP_CAPTURE_LIBRARY_TEXT_H

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace capture {

struct library_text {
    std::string_view prefix; // "<SENSOR><ERROR> " or empty
    std::string_view name;   // the function or step that logged the line
    std::string_view number; // its source line number, as digits
    char separator;          // ':' ("name: 28: body") or ',' ("name:33,body")
    std::string_view body;   // after the number's "N: " or "N,"
};

// The parts of a text in either form; nothing for a text in neither.
std::optional<library_text> split_library_text(std::string_view text);

// The text with what may differ between two runs of the same library on the same
// EEPROM replaced: the source line number ("name: #: body", "name: #,body") and a
// pointer value ("Buff pointer <pointer>").
std::string masked(std::string_view text);

// True for the format call's first line, the start of a run.
bool is_run_start(std::string_view text);

// The format call's first line, as a person reads it in a message.
std::string run_start_text();

// A name the library logs under that is a step of a run: the format call's driver, a
// block's step (with the reference layout's key of its block), or the items query the
// host calls after it. The checksum and the matrix printer are helpers: their lines
// belong to the step that called them.
struct library_step {
    const char *name;
    const char *block_key; // nullptr for the driver and the items query
};

std::span<const library_step> library_steps();
const library_step *find_step(std::string_view name);

// The library's texts as the viewer shows them: one line each, a text with newlines
// inside split at them, empty lines left out.
std::vector<std::string> shown_lines(std::span<const std::string> texts);

} // namespace capture

#endif
