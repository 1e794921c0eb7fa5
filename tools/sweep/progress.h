// One progress line on a terminal: dumps done of the total, the rate and the time left,
// redrawn in place, shown only once a lot has taken a second. The total is the inputs
// found so far while the walk goes on.
#ifndef ZORBEL_OTP_SWEEP_PROGRESS_H
#define ZORBEL_OTP_SWEEP_PROGRESS_H

#include <chrono>
#include <cstddef>
#include <cstdio>

namespace sweep {

class progress {
  public:
    // Draws on out only when enabled and out is a terminal.
    progress(std::FILE *out, bool enabled);
    ~progress();
    progress(const progress &) = delete;
    progress &operator=(const progress &) = delete;

    void step(size_t done, size_t total);
    // Clears the line so that another line can be printed; the next step draws again.
    void clear();

  private:
    using clock = std::chrono::steady_clock;
    std::FILE *out_;
    bool on_;
    bool drawn_ = false;
    clock::time_point start_ = clock::now();
    clock::time_point last_ = start_;
};

} // namespace sweep

#endif
