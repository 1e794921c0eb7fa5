// The one door to the system log: every line goes out at error priority under the
// tag "zorbel", with the logging function's name and the line of the call first.
#ifndef ZORBEL_LOG_LINE_H
#define ZORBEL_LOG_LINE_H

extern "C" int __android_log_print(int prio, const char *tag, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));

namespace otp {
constexpr int LOG_PRIORITY_ERROR = 6;
constexpr const char LOG_TAG[] = "zorbel";
} // namespace otp

// The line a call prints is the line of its LOG_LINE token, on every compiler. For a
// call spread over several lines a function-like macro's __LINE__ is that line with gcc
// but the line of the closing parenthesis with clang; an object-like macro's is the
// line of its own name with both. So LOG_LINE names no arguments: it binds the line
// to a constant for the one statement that follows, where LOG_LINE_PRINT takes the
// call's format and arguments. The switch has no case but its default, and the
// compiler emits nothing for it.
#define LOG_LINE                                                                                   \
    switch (const int zorbel_log_line = __LINE__)                                                  \
    default:                                                                                       \
        LOG_LINE_PRINT

// The result of the log call says nothing the library could act on.
#define LOG_LINE_PRINT(fmt, ...)                                                                   \
    ((void)__android_log_print(otp::LOG_PRIORITY_ERROR, otp::LOG_TAG, fmt, __func__,               \
                               zorbel_log_line, ##__VA_ARGS__))

#endif
