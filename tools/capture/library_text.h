// The library's log texts as its formats print them: "<SENSOR><ERROR> name: 28: body"
// or "name:33,body", where name is the function or step that logged the line and 28
// the source line of the logging call. The steps of a run in the order they log.
#ifndef ZORBEL_OTP_CAPTURE_LIBRARY_TEXT_H
#define ZORBEL_OTP_CAPTURE_LIBRARY_TEXT_H

#include <cstdint>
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

// The error mask a run published in its failure line ("failed. OTP ERROR. 0x28": the
// blocks that failed in this run or an earlier one of the same loaded library); nothing
// for any other text.
std::optional<uint32_t> published_mask(std::string_view text);

// The body of the items query's line (the validity flags the format calls left), or
// nothing for any other text.
std::optional<std::string_view> items_body(std::string_view text);

// A number a line logged, standing on its own (not inside a word such as "s5k3l8"):
// "0x11", "620", "-20", "0.550342", "3400.000" (of "3400.000f").
struct logged_number {
    std::string_view text;
    size_t at; // where it starts in its text
    double value;
    int decimals; // digits after the point; 0 for a whole or hex number
    bool hex;
};
std::vector<logged_number> logged_numbers(std::string_view text);
// The text with each of its numbers as "#": equal for two texts that differ in numbers
// only.
std::string numbers_aside(std::string_view text, std::span<const logged_number> numbers);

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
