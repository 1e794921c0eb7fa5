/* The log stand-in's own formatter: the text of a log line as this system's vsnprintf
 * writes it, written directly for the conversions the library's log formats use. */
#ifndef ZORBEL_LOG_FORMAT_H
#define ZORBEL_LOG_FORMAT_H

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes what vsnprintf(dst, size, fmt, args) writes and returns what it returns, byte
 * for byte: at most size - 1 bytes of the text and a terminating zero (nothing when size
 * is 0), and the length of the whole text. Written directly: %d, %u, %x, %zd, %zu, %s,
 * %p, %% and %f or %.Nf (N up to 9) of a float widened to double whose value times 10^N
 * lies below 2^53, rounded as vsnprintf rounds in the default rounding mode. Any other
 * format (a flag, a width, another length or conversion) or value (a double that is no
 * float, a larger one, NaN, an infinity) is handed to vsnprintf whole. */
int log_stub_vformat(char *dst, size_t size, const char *fmt, va_list args)
    __attribute__((format(printf, 3, 0)));

enum { LOG_STUB_NOT_DIRECT = -1 };

/* The direct way alone, for tests that tell the two ways apart: what log_stub_vformat
 * writes and returns when it writes the text itself, else LOG_STUB_NOT_DIRECT with the
 * buffer's bytes unspecified. */
int log_stub_vformat_direct(char *dst, size_t size, const char *fmt, va_list args)
    __attribute__((format(printf, 3, 0)));

#ifdef __cplusplus
}
#endif

#endif
