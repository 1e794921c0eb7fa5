// Bounded text in fixed buffers, for the two texts the library puts together: the
// export path and the status value. Plain copies, not the C library's formatted
// printing, whose frames alone on the device take more stack than all of the
// library's own.
#ifndef ZORBEL_OTP_TEXT_H
#define ZORBEL_OTP_TEXT_H

#include <cstddef>
#include <cstdint>

namespace otp {

// A text being put together in a buffer of size bytes; len is its length so far, or
// size once something did not fit. The buffer is kept terminated.
struct text_buffer {
    char *data;
    size_t size;
    size_t len;
};

// Appends text, never writing past data[size - 1]. After something did not fit,
// nothing more is appended.
constexpr void append_text(text_buffer &out, const char *text)
{
    if (out.len >= out.size) {
        return;
    }
    for (; *text != '\0'; ++text) {
        if (out.len + 1 >= out.size) {
            out.data[out.len] = '\0';
            out.len = out.size;
            return;
        }
        out.data[out.len++] = *text;
    }
    out.data[out.len] = '\0';
}

// Appends value in decimal, as "%d" prints a non-negative number.
constexpr void append_decimal(text_buffer &out, uint32_t value)
{
    char digits[11] = {}; // up to 4294967295, and the terminator
    size_t first = sizeof digits - 1;
    do {
        digits[--first] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    append_text(out, digits + first);
}

constexpr bool text_fits(const text_buffer &out)
{
    return out.len < out.size;
}

} // namespace otp

#endif
