// Times of the cases measured side by side in one process: repetitions interleaved
// across the cases (each repetition starts one case further on), each sample a run
// of calls long enough for the clock, the median of the samples per call. The caller
// pins the process to one core (scripts/bench runs it under taskset).
#ifndef ZORBEL_BENCH_SIDE_BY_SIDE_H
#define ZORBEL_BENCH_SIDE_BY_SIDE_H

#include <cstddef>
#include <span>
#include <vector>

namespace bench {

struct timed_case {
    const char *mode;
    long (*run)();
    void (*before_sample)(const void *context); // puts the stand-ins in the case's mode
    const void *context;
};

struct timed_result {
    const char *mode;
    double median_ns;       // per call
    double low_ns, high_ns; // the quartiles of the samples, per call
    size_t calls_per_sample;
};

std::vector<timed_result> time_side_by_side(std::span<const timed_case> cases, size_t repetitions);

} // namespace bench

#endif
