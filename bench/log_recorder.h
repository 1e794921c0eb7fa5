/* A log stand-in that keeps each call's format and argument values, typed as the
 * format's conversions say, so that exactly the same formatting can be done again
 * without the library. Built as its own liblog.so and loaded, with a second copy of
 * the calibration library, into a link namespace of its own. */
#ifndef ZORBEL_BENCH_LOG_RECORDER_H
#define ZORBEL_BENCH_LOG_RECORDER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum recorded_kind {
    RECORDED_INT = 0,    /* d i u x X o c, no length modifier: int or unsigned */
    RECORDED_LONG = 1,   /* l, z, j, t: long-sized */
    RECORDED_LLONG = 2,  /* ll */
    RECORDED_DOUBLE = 3, /* f F e E g G a A */
    RECORDED_STRING = 4, /* s */
    RECORDED_POINTER = 5 /* p */
};

enum {
    RECORDER_LINE_CAPACITY = 1024,
    RECORDER_ARG_CAPACITY = 24,
    RECORDER_FMT_SIZE = 320,
    RECORDER_STRING_SIZE = 64, /* one %s argument, the function name among them */
};

struct recorded_arg {
    enum recorded_kind kind;
    long long integer; /* RECORDED_INT, _LONG, _LLONG */
    double real;       /* RECORDED_DOUBLE */
    const void *pointer;
    char text[RECORDER_STRING_SIZE]; /* RECORDED_STRING */
};

struct recorded_line {
    char fmt[RECORDER_FMT_SIZE];
    size_t arg_count;
    struct recorded_arg args[RECORDER_ARG_CAPACITY];
};

typedef void (*recorder_clear_fn)(void);
typedef size_t (*recorder_count_fn)(void);
/* Lines that did not fit, or whose format the recorder could not follow. */
typedef size_t (*recorder_refused_fn)(void);
typedef const struct recorded_line *(*recorder_line_fn)(size_t index);

#ifdef __cplusplus
}
#endif

#endif
