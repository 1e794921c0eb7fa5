/* Stand-in for the device's system log: the one logging call the library makes, and
 * the controls a test, the workstation tool or a benchmark uses to read it back. */
#ifndef ZORBEL_LOG_STUB_H
#define ZORBEL_LOG_STUB_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

int __android_log_print(int prio, const char *tag, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));

enum log_stub_mode {
    LOG_STUB_PRINT = 0,        /* each line to stderr as logcat shows it (the default) */
    LOG_STUB_CAPTURE = 1,      /* each line formatted (log_format.h) and kept in order */
    LOG_STUB_DISCARD = 2,      /* each line dropped unformatted */
    LOG_STUB_FORMAT = 3,       /* each line formatted by vsnprintf into a buffer, then dropped */
    LOG_STUB_KEEP_FORMATS = 4, /* each line's format pointer kept in order, never formatted */
};

enum {
    LOG_STUB_CAPACITY = 16384, /* lines kept; later ones are counted as dropped */
    LOG_STUB_TAG_SIZE = 32,
    LOG_STUB_FMT_SIZE = 320,
    LOG_STUB_TEXT_SIZE = 1024,
};

struct log_stub_record {
    int prio;
    char tag[LOG_STUB_TAG_SIZE];
    char fmt[LOG_STUB_FMT_SIZE];   /* the format as the caller passed it */
    char text[LOG_STUB_TEXT_SIZE]; /* the formatted line */
};

/* The letter the device's log viewer shows for a priority: 2 verbose ... 7 fatal,
 * 8 silent; '?' for any other number. */
char log_stub_priority_letter(int prio);

/* Selecting a mode also forgets every kept line. */
void log_stub_set_mode(enum log_stub_mode mode);
void log_stub_clear(void);
size_t log_stub_count(void);
size_t log_stub_dropped(void); /* lines that did not fit, or were cut short */
const struct log_stub_record *log_stub_entry(size_t index);
/* The format of a kept line as the caller passed it (the pointer itself, valid as long
 * as the caller's code stays loaded), in LOG_STUB_CAPTURE and LOG_STUB_KEEP_FORMATS
 * alike; log_stub_entry has no record in LOG_STUB_KEEP_FORMATS. */
const char *log_stub_format(size_t index);
/* All of them at once: log_stub_count() pointers, in order, valid until the next line
 * is logged or the lines are cleared. */
const char *const *log_stub_formats(void);

#ifdef __cplusplus
}
#endif

#endif
