// The value lines of a run's log as the reference has them, and their comparison with
// the lines the log stand-in kept.
#include "log_check.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <span>

#include "log_stub.h"
#include "reference_fields.h"
#include "reference_layout.h"

namespace fuzz {
namespace {

// The library's lines start "<SENSOR><ERROR> FUNCTION: LINE: "; what follows is the
// message.
constexpr const char SENSOR_PREFIX[] = "<SENSOR><ERROR> ";
constexpr const char PREFIX_SEPARATOR[] = ": ";

// How the messages that carry values begin; every other line is left to the tests.
constexpr const char CHECKSUM_MESSAGE[] = "s5k3l8_Checksum, ";
constexpr const char IDS_MESSAGE[] = "Module ID : ";
constexpr const char DATE_MESSAGE[] = "Y/M/D : ";
constexpr const char GOLDEN_MESSAGE[] = "AWB : golden ";
constexpr const char *VALUE_MESSAGES[] = {CHECKSUM_MESSAGE, IDS_MESSAGE, DATE_MESSAGE,
                                          GOLDEN_MESSAGE};

// More than a run logs: a checksum for each of the seven sums and the lens-shading one
// again, the ids, the date and three golden ratios.
constexpr size_t VALUE_LINES_MAX = 16;
constexpr size_t MESSAGE_SIZE = 160;

struct value_lines {
    std::array<std::array<char, MESSAGE_SIZE>, VALUE_LINES_MAX> text{};
    size_t count = 0;
};

// The golden ratios as the library logs them, in its order.
struct golden_line {
    const char *field;
    const char *message;
};
constexpr golden_line GOLDEN_LINES[] = {
    {"golden_r_gr", "AWB : golden r/gr = %f\n"},
    {"golden_b_gr", "AWB : golden b/gr = %f\n"},
    {"golden_gb_gr", "AWB : golden gb/gr = %f\n"},
};

[[noreturn]] void differs(const char *what)
{
    std::fprintf(stderr, "fuzz: the library's log differs from the reference: %s\n", what);
    __builtin_trap();
}

void add(value_lines &lines, const char *format, ...) __attribute__((format(printf, 2, 3)));
void add(value_lines &lines, const char *format, ...)
{
    if (lines.count == VALUE_LINES_MAX) {
        differs("more value lines than a run logs");
    }
    va_list args;
    va_start(args, format);
    (void)std::vsnprintf(lines.text[lines.count].data(), MESSAGE_SIZE, format, args);
    va_end(args);
    ++lines.count;
}

const hostemu::dump_field &field(const char *block, const char *name)
{
    const hostemu::dump_field *f = hostemu::find_field(block, name);
    if (f == nullptr) {
        differs("a field the reference's table holds");
    }
    return *f;
}

unsigned stored_byte(std::span<const uint8_t> img, const char *name)
{
    return static_cast<unsigned>(hostemu::stored_element(field("module_info", name), img));
}

// The checksum lines of a block the library steps through: one for each sum it
// counts, up to the first that does not match.
void expect_checksums(value_lines &lines, std::span<const uint8_t> img,
                      const hostemu::block_layout &block)
{
    if (block.last >= img.size() || img[block.flag_offset] != hostemu::FLAG_PRESENT) {
        return;
    }
    for (const hostemu::checksum_span &c : block.checksums) {
        if (!hostemu::checksum_enabled(img, c)) {
            continue;
        }
        add(lines, "s5k3l8_Checksum, 0x%zx~0x%zx sum:%u, pos:%zu, buf: %u\n", c.first, c.last,
            static_cast<unsigned>(hostemu::byte_sum(img, c)), c.sum_offset,
            unsigned{img[c.sum_offset]});
        if (!hostemu::checksum_matches(img, c)) {
            return;
        }
    }
}

void expect_module_info(value_lines &lines, const hostemu::dump_sources &src)
{
    add(lines, "Module ID : 0x%x. Lens ID: 0x%x. VCM ID: 0x%x. OIS Verdor ID: 0x%x\n",
        stored_byte(src.image, "module_id"), stored_byte(src.image, "lens_id"),
        stored_byte(src.image, "vcm_id"), stored_byte(src.image, "ois_vendor_id"));
    const hostemu::field_value date =
        hostemu::decoded_element(field("module_info", "logged_date"), src);
    add(lines, "Y/M/D : %s\n", date.text.data());
}

void expect_golden_ratios(value_lines &lines, const hostemu::dump_sources &src)
{
    for (const golden_line &g : GOLDEN_LINES) {
        const hostemu::field_value ratio =
            hostemu::decoded_element(field("white_balance", g.field), src);
        add(lines, g.message, static_cast<double>(ratio.single));
    }
}

// The format operation steps through every block in the layout's order; the
// lens-shading operation after it checks its block once more.
value_lines expected_lines(std::span<const uint8_t> img, const calibration_record &rec)
{
    value_lines lines;
    const hostemu::dump_sources src{img, &rec};
    for (const hostemu::block_layout &b : hostemu::blocks()) {
        expect_checksums(lines, img, b);
        if (hostemu::judge_block(img, b) != hostemu::block_verdict::valid) {
            continue;
        }
        if (&b == &hostemu::module_info_block()) {
            expect_module_info(lines, src);
        } else if (&b == &hostemu::white_balance_block()) {
            expect_golden_ratios(lines, src);
        }
    }
    expect_checksums(lines, img, hostemu::lens_shading_block());
    return lines;
}

// The message of a line of the library's own prefix; nullptr for another line.
const char *message_of(const char *text)
{
    if (std::strncmp(text, SENSOR_PREFIX, sizeof SENSOR_PREFIX - 1) != 0) {
        return nullptr;
    }
    const char *after_function = std::strstr(text + sizeof SENSOR_PREFIX - 1, PREFIX_SEPARATOR);
    if (after_function == nullptr) {
        return nullptr;
    }
    const char *after_line =
        std::strstr(after_function + sizeof PREFIX_SEPARATOR - 1, PREFIX_SEPARATOR);
    return after_line != nullptr ? after_line + sizeof PREFIX_SEPARATOR - 1 : nullptr;
}

bool carries_values(const char *message)
{
    return std::ranges::any_of(VALUE_MESSAGES, [message](const char *start) {
        return std::strncmp(message, start, std::strlen(start)) == 0;
    });
}

// A message without its line's end, for the report.
int shown_length(const char *message)
{
    const size_t n = std::strlen(message);
    return static_cast<int>(n > 0 && message[n - 1] == '\n' ? n - 1 : n);
}

void report_line(size_t index, const char *want, const char *got)
{
    const char *none = "(none)";
    want = want != nullptr ? want : none;
    got = got != nullptr ? got : none;
    std::fprintf(stderr,
                 "fuzz: value line %zu of the log is \"%.*s\", the reference says \"%.*s\"\n",
                 index, shown_length(got), got, shown_length(want), want);
}

} // namespace

void check_logged_values(const lent_view &lent, const calibration_record &rec)
{
    if (log_stub_dropped() != 0) {
        differs("lines dropped or cut short");
    }
    const bool accepted = lent.buffer != nullptr && lent.count != 0;
    const size_t lent_size = accepted && lent.count > 0 ? static_cast<size_t>(lent.count) : 0;
    const value_lines want =
        accepted ? expected_lines({lent.buffer, lent_size}, rec) : value_lines{};
    size_t seen = 0;
    for (size_t i = 0; i < log_stub_count(); ++i) {
        const char *message = message_of(log_stub_entry(i)->text);
        if (message == nullptr || !carries_values(message)) {
            continue;
        }
        const char *expected = seen < want.count ? want.text[seen].data() : nullptr;
        if (expected == nullptr || std::strcmp(message, expected) != 0) {
            report_line(seen, expected, message);
            differs("a value line");
        }
        ++seen;
    }
    if (seen != want.count) {
        report_line(seen, want.text[seen].data(), nullptr);
        differs("a value line missing");
    }
}

} // namespace fuzz
