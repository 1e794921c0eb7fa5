// One progress line on a terminal: dumps done of the total, the rate and the time left,
// redrawn in place, shown only once a lot has taken a second.
#ifndef ZORBEL_OTP_PROGRESS_H
#define ZORBEL_OTP_PROGRESS_H

#include <chrono>
#include <cstddef>
#include <cstdio>

namespace lot {

class progress {
  public:
    // Draws on out only when enabled and out is a terminal.
    progress(std::FILE *out, size_t total, bool enabled);
    ~progress();
    progress(const progress &) = delete;
    progress &operator=(const progress &) = delete;

    void step(size_t done);
    // Clears the line so that another line can be printed; the next step draws again.
    void clear();

  private:
    using clock = std::chrono::steady_clock;
    std::FILE *out_;
    size_t total_;
    bool on_;
    bool drawn_ = false;
    clock::time_point start_ = clock::now();
    clock::time_point last_ = start_;
};

} // namespace lot

#endif
