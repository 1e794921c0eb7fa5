// What a fresh library state costs the emulated host: putting the library's writable
// memory back as it was after loading, against unloading and loading it again. The
// program keeps no other reference to the library, so a dlclose really unloads it.
//   zorbel_bench_fresh_state [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "loader.h"

namespace {

void restore_fresh_state(benchmark::State &state)
{
    hostemu::loaded_library lib;
    for (auto _ : state) {
        lib.restore_fresh_state();
        benchmark::ClobberMemory();
    }
    state.counters["bytes"] = static_cast<double>(lib.fresh_state_size());
}

void reload_cycle(benchmark::State &state)
{
    for (auto _ : state) {
        auto lib = std::make_unique<hostemu::loaded_library>();
        benchmark::DoNotOptimize(lib->table());
        lib.reset();
    }
    if (hostemu::library_loaded(hostemu::built_library_path())) {
        state.SkipWithError("the library stays loaded after dlclose: not a real cycle");
    }
}

} // namespace

BENCHMARK(restore_fresh_state);
BENCHMARK(reload_cycle);
BENCHMARK_MAIN();
