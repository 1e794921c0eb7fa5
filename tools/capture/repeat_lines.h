// The log daemon's line in place of repeated messages: on the devices the library runs
// on (API levels 26 to 30) the daemon keeps the first of back-to-back identical messages
// from one source, then logs one line of its own under the tag "chatty"
// ("uid=1047(cameraserver) identical 11 lines"), then the last of them.
#ifndef ZORBEL_OTP_CAPTURE_REPEAT_LINES_H
#define ZORBEL_OTP_CAPTURE_REPEAT_LINES_H

#include <cstdint>
#include <optional>
#include <string_view>

namespace capture {

// The tag the daemon logs its repeat lines under.
constexpr const char REPEAT_TAG[] = "chatty";

// A count of lines plus the lines repeat lines stand for, which a hostile capture can
// make as large as it likes: at UINT64_MAX it stays there rather than wrapping.
constexpr uint64_t lines_added(uint64_t count, uint64_t more)
{
    return more > UINT64_MAX - count ? UINT64_MAX : count + more;
}

// How many lines a repeat line stands for: N of "uid=... identical N line(s)"; nothing
// for any other text.
std::optional<uint64_t> repeat_count(std::string_view text);

} // namespace capture

#endif
