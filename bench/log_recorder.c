/* The recording log stand-in: walks each format's conversions and takes every
 * argument with the type that conversion reads. */
#include "log_recorder.h"

#include <stdarg.h>
#include <string.h>

/* Entries below g_count are complete lines. The slot at g_count may hold the remains of a refused
   call, which the next call overwrites. No lock guards the three variables, so log calls must come
   from one thread at a time. */
static struct recorded_line g_lines[RECORDER_LINE_CAPACITY];
static size_t g_count;
static size_t g_refused;

static void copy_bounded(char *dst, size_t size, const char *src)
{
    /* Cuts text that is too long: 70 characters into a 64-byte field keep the first 63 and the
       terminator. The size must be at least 1, or size - 1 would wrap. */
    size_t n = strlen(src);
    if (n >= size) {
        n = size - 1;
    }
    memcpy(dst, src, n);
    dst[n] = '\0';
}

/* Returns 0 when every conversion of fmt was taken, -1 otherwise. */
static int take_args(struct recorded_line *line, const char *fmt, va_list args)
{
    line->arg_count = 0;
    for (const char *p = fmt; *p != '\0'; ++p) {
        if (*p != '%') {
            continue;
        }
        ++p;
        if (*p == '%') {
            continue;
        }
        /* strchr also finds the terminating null of its set, so without the first test a format
           ending here would be read past its end. */
        while (*p != '\0' && strchr("-+ #0'", *p) != NULL) {
            ++p;
        }
        if (*p == '*' || *p == '$') {
            return -1; /* widths from arguments and positions: not used by the library */
        }
        while (*p >= '0' && *p <= '9') {
            ++p;
        }
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                return -1;
            }
            while (*p >= '0' && *p <= '9') {
                ++p;
            }
        }
        /* An h is skipped without a note, because short and char arguments arrive promoted to int. */
        int longs = 0;
        int wide = 0;
        while (*p != '\0' && strchr("hlzjtL", *p) != NULL) {
            if (*p == 'l') {
                ++longs;
            } else if (*p == 'z' || *p == 'j' || *p == 't') {
                wide = 1;
            } else if (*p == 'L') {
                return -1;
            }
            ++p;
        }
        /* Tested before a slot is taken, so arg_count never passes the array's end. A format that
           stops inside a conversion, such as "50%", also ends here. */
        if (*p == '\0' || line->arg_count == RECORDER_ARG_CAPACITY) {
            return -1;
        }
        struct recorded_arg *a = &line->args[line->arg_count++];
        memset(a, 0, sizeof *a);
        /* Each va_arg must name the type the caller passed, or the arguments after it come out
           wrong. "%s:%d %5.2f" gives a string, an int and a double. */
        if (strchr("diouxXc", *p) != NULL) {
            if (longs >= 2) {
                a->kind = RECORDED_LLONG;
                a->integer = va_arg(args, long long);
            } else if (longs == 1 || wide) {
                a->kind = RECORDED_LONG;
                a->integer = va_arg(args, long);
            } else {
                a->kind = RECORDED_INT;
                a->integer = va_arg(args, int);
            }
        } else if (strchr("fFeEgGaA", *p) != NULL) {
            a->kind = RECORDED_DOUBLE;
            a->real = va_arg(args, double);
        } else if (*p == 's') {
            a->kind = RECORDED_STRING;
            const char *s = va_arg(args, const char *);
            copy_bounded(a->text, sizeof a->text, s != NULL ? s : "(null)");
        } else if (*p == 'p') {
            a->kind = RECORDED_POINTER;
            a->pointer = va_arg(args, const void *);
        } else {
            return -1;
        }
    }
    return 0;
}

__attribute__((visibility("default"))) int __android_log_print(int prio, const char *tag,
                                                               const char *fmt, ...)
{
    (void)prio;
    (void)tag;
    /* A format too long to keep is refused whole, since a cut one could lose conversions. The
       caller gets 1 either way; only g_refused tells of the loss. */
    if (g_count == RECORDER_LINE_CAPACITY || strlen(fmt) >= RECORDER_FMT_SIZE) {
        ++g_refused;
        return 1;
    }
    struct recorded_line *line = &g_lines[g_count];
    copy_bounded(line->fmt, sizeof line->fmt, fmt);
    va_list args;
    va_start(args, fmt);
    const int taken = take_args(line, fmt, args);
    va_end(args);
    if (taken != 0) {
        ++g_refused;
        return 1;
    }
    /* Counting the line last keeps a half-taken one out of log_recorder_line's reach. */
    ++g_count;
    return 1;
}

__attribute__((visibility("default"))) void log_recorder_clear(void)
{
    g_count = 0;
    g_refused = 0;
}

__attribute__((visibility("default"))) size_t log_recorder_count(void)
{
    return g_count;
}

__attribute__((visibility("default"))) size_t log_recorder_refused(void)
{
    return g_refused;
}

__attribute__((visibility("default"))) const struct recorded_line *log_recorder_line(size_t index)
{
    return index < g_count ? &g_lines[index] : NULL;
}
