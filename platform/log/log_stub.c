/* Stand-in for the system log. It keeps lines in fixed storage, so that capturing
 * them allocates nothing in the process under test. */
#include "log_stub.h"

#include "log_format.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

/* Each line the library logs is dropped, printed, formatted or stored here, as g_mode says.
   __android_log_print deals first with the two modes that never read the arguments, then passes
   the rest to keep_line, vsnprintf or print_line. Stored lines fill g_entries and g_formats side
   by side up to g_count, which also bounds what the read functions give out. Changing the mode
   empties the store. */
static enum log_stub_mode g_mode = LOG_STUB_PRINT;
static struct log_stub_record g_entries[LOG_STUB_CAPACITY];
static const char *g_formats[LOG_STUB_CAPACITY];
static size_t g_count;
static size_t g_dropped;
static char g_format_buffer[LOG_STUB_TEXT_SIZE];

char log_stub_priority_letter(int prio)
{
    static const char LETTERS[] = "??VDIWEFS"; /* 2 verbose ... 7 fatal, 8 silent */
    /* The table's last letter is index 8, since sizeof also counts the terminating zero. Anything
       outside 0 to 8 gives '?', as do 0 and 1. */
    if (prio < 0 || prio >= (int)(sizeof LETTERS - 1)) {
        return LETTERS[0];
    }
    return LETTERS[prio];
}

static void copy_text(char *dst, size_t size, const char *src)
{
    if (src == NULL) {
        src = "(null)";
    }
    size_t len = strnlen(src, size);
    /* No terminator within size bytes means the text does not fit: with a size of 32, a tag of 32
       characters keeps 31. The line stays stored but still counts as dropped. */
    if (len == size) {
        ++g_dropped;
        len = size - 1;
    }
    memcpy(dst, src, len);
    dst[len] = '\0';
}

static void keep_line(int prio, const char *tag, const char *fmt, va_list args)
{
    if (g_count == LOG_STUB_CAPACITY) {
        ++g_dropped;
        return;
    }
    g_formats[g_count] = fmt;
    struct log_stub_record *e = &g_entries[g_count++];
    e->prio = prio;
    copy_text(e->tag, sizeof e->tag, tag);
    copy_text(e->fmt, sizeof e->fmt, fmt);
    int n = log_stub_vformat(e->text, sizeof e->text, fmt, args);
    /* The formatter returns the whole text's length, so a result of 1024 or more means a cut line. */
    if (n < 0 || (size_t)n >= sizeof e->text) {
        ++g_dropped;
    }
}

static void keep_format(const char *fmt)
{
    if (g_count == LOG_STUB_CAPACITY) {
        ++g_dropped;
        return;
    }
    g_formats[g_count++] = fmt;
}

static void print_line(int prio, const char *tag, const char *fmt, va_list args)
{
    char text[LOG_STUB_TEXT_SIZE];
    vsnprintf(text, sizeof text, fmt, args);
    size_t len = strlen(text);
    /* logcat shows one message a line; a message's own trailing newline ends it */
    fprintf(stderr, "%c/%s: %s%s", log_stub_priority_letter(prio), tag ? tag : "", text,
            (len == 0 || text[len - 1] != '\n') ? "\n" : "");
}

int __android_log_print(int prio, const char *tag, const char *fmt, ...)
{
    if (g_mode == LOG_STUB_DISCARD) {
        return 1;
    }
    if (g_mode == LOG_STUB_KEEP_FORMATS) {
        (void)prio; /* the library logs every line at one priority under one tag */
        (void)tag;
        keep_format(fmt);
        return 1;
    }
    va_list args;
    va_start(args, fmt);
    int result = 1;
    switch (g_mode) {
    case LOG_STUB_CAPTURE:
        keep_line(prio, tag, fmt, args);
        break;
    case LOG_STUB_FORMAT:
        result = vsnprintf(g_format_buffer, sizeof g_format_buffer, fmt, args);
        break;
    case LOG_STUB_PRINT:
    default:
        print_line(prio, tag, fmt, args);
        break;
    }
    va_end(args);
    return result;
}

void log_stub_set_mode(enum log_stub_mode mode)
{
    g_mode = mode;
    /* Both storing modes share g_count, but only capture fills g_entries. Without this, a count
       left by the formats-only mode would expose records that were never filled. */
    log_stub_clear();
}

void log_stub_clear(void)
{
    g_count = 0;
    g_dropped = 0;
}

size_t log_stub_count(void)
{
    return g_count;
}

size_t log_stub_dropped(void)
{
    return g_dropped;
}

const struct log_stub_record *log_stub_entry(size_t index)
{
    return (index < g_count && g_mode != LOG_STUB_KEEP_FORMATS) ? &g_entries[index] : NULL;
}

const char *log_stub_format(size_t index)
{
    return index < g_count ? g_formats[index] : NULL;
}

const char *const *log_stub_formats(void)
{
    return g_formats;
}
