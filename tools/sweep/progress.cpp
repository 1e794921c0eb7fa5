// The progress line: carriage return, the figures, and the rest of the line erased.
#include "sweep/progress.h"

#include <cmath>
#include <unistd.h>

namespace sweep {
namespace {

constexpr std::chrono::seconds QUIET_START{1};
constexpr std::chrono::milliseconds REDRAW_EVERY{200};

} // namespace

progress::progress(std::FILE *out, bool enabled)
    : out_(out), on_(enabled && isatty(fileno(out)) == 1)
{
}

progress::~progress()
{
    clear();
}

void progress::step(size_t done, size_t total)
{
    if (!on_) {
        return;
    }
    const clock::time_point now = clock::now();
    if (now - start_ < QUIET_START || (drawn_ && now - last_ < REDRAW_EVERY)) {
        return;
    }
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = static_cast<double>(done) / seconds;
    const double left = rate > 0 ? static_cast<double>(total - done) / rate : 0;
    const long s = std::lround(left);
    std::fprintf(out_, "\r%zu of %zu dumps, %.0f a second, %ld:%02ld left\033[K", done, total, rate,
                 s / 60, s % 60);
    std::fflush(out_);
    drawn_ = true;
}

void progress::clear()
{
    if (drawn_) {
        std::fputs("\r\033[K", out_);
        std::fflush(out_);
        drawn_ = false;
    }
}

} // namespace sweep
