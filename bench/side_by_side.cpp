// Interleaved timing with the monotonic clock.
#include "side_by_side.h"

#include <algorithm>
#include <cmath>
#include <chrono>

#include <benchmark/benchmark.h>

namespace bench {
namespace {

using clock_type = std::chrono::steady_clock;

// A sample of at least this long: far above the clock's own cost and resolution.
constexpr double SAMPLE_NS = 200e3;
constexpr size_t MAX_CALLS_PER_SAMPLE = 1000; // the property stand-in keeps 1024 entries

double run_calls(const timed_case &c, size_t calls)
{
    // Runs before the clock starts, so its cost is in no sample.
    c.before_sample(c.context);
    const auto start = clock_type::now();
    for (size_t i = 0; i < calls; ++i) {
        benchmark::DoNotOptimize(c.run());
        benchmark::ClobberMemory();
    }
    const auto stop = clock_type::now();
    return std::chrono::duration<double, std::nano>(stop - start).count();
}

size_t calls_for_sample(const timed_case &c)
{
    // Doubles until one run is long enough: at 30 microseconds a call, 8 calls take 240 and pass
    // the 200 wanted.
    size_t calls = 1;
    while (calls < MAX_CALLS_PER_SAMPLE && run_calls(c, calls) < SAMPLE_NS) {
        calls *= 2;
    }
    // Doubling can go from 512 to 1024, which is cut to 1000 here.
    return std::min(calls, MAX_CALLS_PER_SAMPLE);
}

double quantile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    // Takes the nearest sample without interpolating: of five, the quartiles are indices 1 and 3
    // and the median is 2. v must not be empty, so time_side_by_side needs at least one
    // repetition.
    return v[static_cast<size_t>(std::lround(q * static_cast<double>(v.size() - 1)))];
}

} // namespace

std::vector<timed_result> time_side_by_side(std::span<const timed_case> cases, size_t repetitions)
{
    const size_t n = cases.size();
    std::vector<size_t> calls(n);
    for (size_t i = 0; i < n; ++i) {
        calls[i] = calls_for_sample(cases[i]);
    }
    std::vector<std::vector<double>> samples(n);
    for (size_t r = 0; r < repetitions; ++r) {
        for (size_t j = 0; j < n; ++j) {
            // With three cases the second repetition runs 1, 2, 0, so no case always follows the
            // same pause or always goes first.
            const size_t i = (r + j) % n;
            samples[i].push_back(run_calls(cases[i], calls[i]) / static_cast<double>(calls[i]));
        }
    }
    std::vector<timed_result> results;
    for (size_t i = 0; i < n; ++i) {
        results.push_back({cases[i].mode, quantile(samples[i], 0.5), quantile(samples[i], 0.25),
                           quantile(samples[i], 0.75), calls[i]});
    }
    return results;
}

} // namespace bench
