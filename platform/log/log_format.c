/* The log stand-in's own formatter: the conversions of the library's log formats written
 * as this system's vsnprintf writes them, one function a conversion; a format or value it
 * cannot give exactly goes to vsnprintf whole. */
#include "log_format.h"

#include <limits.h>
#include <math.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>

/* The text being written: the first size - 1 bytes are kept; len counts every byte the
 * format gives, kept or not, as vsnprintf's result does. */
struct text_out {
    char *dst;
    size_t size;
    size_t len;
};

/* One conversion after a '%': its letter, whether a z (size_t width) came before it, and
 * for f the digits after the point. */
struct conversion {
    char letter;
    bool size_wide;
    unsigned precision;
};

enum {
    NUMBER_TEXT_SIZE = 32,       /* a sign, 20 digits (2^64 in base 10), a point, 9 places */
    FIXED_PRECISION_DEFAULT = 6, /* %f without a precision */
    FIXED_PRECISION_MAX = 9,     /* see POWERS_OF_TEN */
};

/* A float is m times 2^e with m below 2^24, and 10^N is 5^N times 2^N, with 5^9 below
 * 2^21: a float times 10^N for N up to 9 keeps at most 45 significant bits, so the double
 * product is exact and can be rounded to a whole number as printf rounds the float. */
static const uint32_t POWERS_OF_TEN[FIXED_PRECISION_MAX + 1] = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000,
};

/* Below 2^53 every whole number is a double, and converts to uint64_t exactly. */
static const double FIXED_SCALED_LIMIT = 9007199254740992.0;

static void put_bytes(struct text_out *out, const char *src, size_t n)
{
    if (out->len + 1 < out->size) {
        const size_t room = out->size - 1 - out->len;
        memcpy(out->dst + out->len, src, n < room ? n : room);
    }
    out->len += n;
}

static void put_char(struct text_out *out, char c)
{
    put_bytes(out, &c, 1);
}

/* A number's text is put together backwards in a buffer of NUMBER_TEXT_SIZE, from its
 * last digit to its sign, and then put in one piece: these write before `first` and
 * return where the text now begins. */
static char *decimal_before(char *first, uint64_t value)
{
    do {
        *--first = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return first;
}

static char *hex_before(char *first, uint64_t value)
{
    static const char HEX_DIGITS[] = "0123456789abcdef";
    do {
        *--first = HEX_DIGITS[value & 0xf];
        value >>= 4;
    } while (value != 0);
    return first;
}

static void put_number_text(struct text_out *out, const char *first, const char *end)
{
    put_bytes(out, first, (size_t)(end - first));
}

static void put_signed(struct text_out *out, int64_t value)
{
    char text[NUMBER_TEXT_SIZE];
    char *const end = text + sizeof text;
    /* the most negative value's magnitude too */
    const uint64_t magnitude = value < 0 ? 0 - (uint64_t)value : (uint64_t)value;
    char *first = decimal_before(end, magnitude);
    if (value < 0) {
        *--first = '-';
    }
    put_number_text(out, first, end);
}

static void put_unsigned(struct text_out *out, uint64_t value)
{
    char text[NUMBER_TEXT_SIZE];
    char *const end = text + sizeof text;
    put_number_text(out, decimal_before(end, value), end);
}

static void put_hex(struct text_out *out, uint64_t value)
{
    char text[NUMBER_TEXT_SIZE];
    char *const end = text + sizeof text;
    put_number_text(out, hex_before(end, value), end);
}

static void put_text(struct text_out *out, const char *text)
{
    if (text == NULL) {
        text = "(null)"; /* the C library's text for a null string */
    }
    put_bytes(out, text, strlen(text));
}

static void put_pointer(struct text_out *out, const void *pointer)
{
    if (pointer == NULL) {
        put_text(out, "(nil)"); /* the C library's text for a null pointer */
        return;
    }
    char text[NUMBER_TEXT_SIZE];
    char *const end = text + sizeof text;
    char *first = hex_before(end, (uintptr_t)pointer);
    *--first = 'x';
    *--first = '0';
    put_number_text(out, first, end);
}

/* False, writing nothing, for a value the whole-number way cannot give exactly. A
 * negative value keeps its sign when it rounds to zero, as does negative zero. */
static bool put_fixed(struct text_out *out, double value, unsigned precision)
{
    const bool negative = signbit(value) != 0;
    const double magnitude = negative ? -value : value;
    const double scaled = magnitude * (double)POWERS_OF_TEN[precision];
    /* NaN fails the first test as well; past it the value lies within a float's range. */
    if (!(scaled < FIXED_SCALED_LIMIT) || (double)(float)value != value) {
        return false;
    }
    uint64_t whole = (uint64_t)scaled;
    const double rest = scaled - (double)whole; /* exact: a double's fraction is a double */
    if (rest > 0.5 || (rest == 0.5 && whole % 2 != 0)) {
        ++whole; /* to nearest, ties to even */
    }
    /* the scaled number's digits, with the point before the last `precision` of them */
    char text[NUMBER_TEXT_SIZE];
    char *const end = text + sizeof text;
    char *first = end;
    for (unsigned place = 0; place < precision; ++place) {
        *--first = (char)('0' + whole % 10);
        whole /= 10;
    }
    if (precision > 0) {
        *--first = '.';
    }
    first = decimal_before(first, whole);
    if (negative) {
        *--first = '-';
    }
    put_number_text(out, first, end);
    return true;
}

/* Reads what follows a '%' up to its letter; false for anything but a bare letter, a
 * z before d or u, or a precision before f. */
static bool read_conversion(const char **cursor, struct conversion *c)
{
    const char *p = *cursor;
    c->size_wide = false;
    c->precision = FIXED_PRECISION_DEFAULT;
    if (*p == '.') {
        c->precision = 0;
        for (++p; *p >= '0' && *p <= '9'; ++p) {
            c->precision = c->precision * 10 + (unsigned)(*p - '0');
            if (c->precision > FIXED_PRECISION_MAX) {
                return false;
            }
        }
        if (*p != 'f') {
            return false;
        }
    } else if (*p == 'z') {
        c->size_wide = true;
        ++p;
        if (*p != 'd' && *p != 'u') {
            return false;
        }
    }
    c->letter = *p;
    *cursor = p + 1;
    return true;
}

static bool put_conversion(struct text_out *out, const struct conversion *c, va_list *args)
{
    switch (c->letter) {
    case '%':
        put_char(out, '%');
        return true;
    case 'd':
        put_signed(out, c->size_wide ? va_arg(*args, ssize_t) : va_arg(*args, int));
        return true;
    case 'u':
        put_unsigned(out, c->size_wide ? va_arg(*args, size_t) : va_arg(*args, unsigned));
        return true;
    case 'x':
        put_hex(out, va_arg(*args, unsigned));
        return true;
    case 's':
        put_text(out, va_arg(*args, const char *));
        return true;
    case 'p':
        put_pointer(out, va_arg(*args, const void *));
        return true;
    case 'f':
        return put_fixed(out, va_arg(*args, double), c->precision);
    default:
        return false;
    }
}

/* False at the first conversion it does not give as vsnprintf would. */
static bool format_directly(struct text_out *out, const char *fmt, va_list *args)
{
    const char *p = fmt;
    for (;;) {
        /* the plain text up to the next '%', scanned here: its runs are a few bytes long */
        const char *run = p;
        while (*p != '\0' && *p != '%') {
            ++p;
        }
        put_bytes(out, run, (size_t)(p - run));
        if (*p == '\0') {
            return true;
        }
        ++p;
        struct conversion c;
        if (!read_conversion(&p, &c) || !put_conversion(out, &c, args)) {
            return false;
        }
    }
}

int log_stub_vformat_direct(char *dst, size_t size, const char *fmt, va_list args)
{
    struct text_out out = {.dst = dst, .size = size, .len = 0};
    va_list direct;
    va_copy(direct, args);
    const bool done = format_directly(&out, fmt, &direct);
    va_end(direct);
    /* vsnprintf answers a text longer than its result can count with an error */
    if (!done || out.len > INT_MAX) {
        return LOG_STUB_NOT_DIRECT;
    }
    if (size > 0) {
        dst[out.len < size ? out.len : size - 1] = '\0';
    }
    return (int)out.len;
}

int log_stub_vformat(char *dst, size_t size, const char *fmt, va_list args)
{
    const int count = log_stub_vformat_direct(dst, size, fmt, args);
    return count != LOG_STUB_NOT_DIRECT ? count : vsnprintf(dst, size, fmt, args);
}
