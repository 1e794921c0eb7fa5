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

// The result of the log call says nothing the library could act on.
#define LOG_LINE(fmt, ...)                                                                         \
    ((void)__android_log_print(otp::LOG_PRIORITY_ERROR, otp::LOG_TAG, fmt, __func__, __LINE__,     \
                               ##__VA_ARGS__))

#endif
