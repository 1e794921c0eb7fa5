// Benchmarks of the format call as the host makes it, against the least work it needs
// and against the formatting of its log lines alone. Two ways in:
//   zorbel_bench [Google Benchmark flags]          times (they only indicate)
//   zorbel_bench --mode=X --iterations=N           N calls of one case in a function of
//                                                  its own, for instruction counting
//   zorbel_bench --side-by-side=R                  the cases timed in one process, R
//                                                  interleaved repetitions, medians
// Cases: a format, log lines dropped unformatted; b format, log lines formatted;
// c the floor; d the items query; e format of an erased image; f the log lines of b
// formatted without the library; g the floor with the library's log calls (dropped),
// status property and export file calls; h the export file's open alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "alloc_count.h"
#include "eeprom_image.h"
#include "floor_checks.h"
#include "floor_honest.h"
#include "loader.h"
#include "log_calls_floor.h"
#include "sentinel_record.h"
#include "log_replay.h"
#include "log_stub.h"
#include "property_stub.h"
#include "side_by_side.h"

namespace {

struct bench_state {
    std::unique_ptr<hostemu::loaded_library> lib;
    std::vector<uint8_t> valid;
    std::vector<uint8_t> erased;
    std::unique_ptr<calibration_record> valid_rec;
    std::unique_ptr<calibration_record> floor_rec;
    std::unique_ptr<calibration_record> erased_rec;
    std::vector<bench::replay_line> lines;
    bool lines_ready = false;
};

std::unique_ptr<bench_state> g_state;

// A host record with every byte 0xA5, lending image for as long as both live.
std::unique_ptr<calibration_record> lending_record(const std::vector<uint8_t> &image)
{
    auto rec = hostemu::sentinel_record();
    hostemu::lend_image(*rec, image);
    return rec;
}

bool fail(const std::string &message)
{
    std::fprintf(stderr, "zorbel_bench: %s\n", message.c_str());
    return false;
}

bool set_up()
{
    if (g_state != nullptr) {
        return true;
    }
    auto s = std::make_unique<bench_state>();
    try {
        s->lib = std::make_unique<hostemu::loaded_library>();
    } catch (const hostemu::load_error &e) {
        return fail(e.what());
    }
    s->valid = hostemu::eeprom_image::valid().bytes();
    s->erased = hostemu::eeprom_image::erased().bytes();
    s->valid_rec = lending_record(s->valid);
    s->floor_rec = lending_record(s->valid);
    s->erased_rec = lending_record(s->erased);
    g_state = std::move(s);
    return true;
}

// The valid image formats to "ok" only while the loaded library's status carries no
// error: an erased image run first would turn every later run into a failing one.
bool library_status_clean()
{
    log_stub_set_mode(LOG_STUB_DISCARD);
    property_stub_clear();
    g_state->lib->format(g_state->valid_rec.get());
    const property_stub_record *last = property_stub_entry(property_stub_count() - 1);
    const bool ok = property_stub_count() == 1 && std::strcmp(last->value, "ok") == 0;
    property_stub_clear();
    return ok || fail("the valid image no longer formats to \"ok\" in this process");
}

// The replay must give the very lines the library logs, text for text.
bool set_up_lines()
{
    if (g_state->lines_ready) {
        return true;
    }
    std::string error;
    if (!bench::capture_format_lines(g_state->valid, g_state->lines, error)) {
        return fail(error);
    }
    log_stub_set_mode(LOG_STUB_CAPTURE);
    g_state->lib->format(g_state->valid_rec.get());
    const std::vector<std::string> texts = bench::replay_texts(g_state->lines);
    bool same = texts.size() == log_stub_count() && log_stub_dropped() == 0;
    for (size_t i = 0; same && i < texts.size(); ++i) {
        same = texts[i] == log_stub_entry(i)->text;
    }
    log_stub_set_mode(LOG_STUB_DISCARD);
    if (!same) {
        return fail("the replayed lines differ from the lines the library logs");
    }
    g_state->lines_ready = true;
    return true;
}

// The floors do the same job: from the same sentinel record, (c) leaves exactly the
// bytes that a format call followed by the items query leaves; (g) those of a format
// call, with the same lines and properties.
bool floor_matches_library()
{
    std::string error;
    return bench::check_floor(g_state->lib->format_calibration_data,
                              g_state->lib->get_calibration_items, g_state->valid, error) ||
           fail(error);
}

bool log_calls_floor_matches_library()
{
    std::string error;
    return bench::check_log_calls_floor(g_state->lib->format_calibration_data, g_state->valid,
                                        error) ||
           fail(error);
}

// One call of each case. Each is what the measured loop repeats.
// Cases a and b differ only in the log stand-in's mode.
long case_format_valid()
{
    g_state->lib->format(g_state->valid_rec.get());
    return 0;
}

long case_floor()
{
    return bench::format_floor(g_state->floor_rec.get());
}

long case_floor_with_logs()
{
    return bench::format_floor_with_logs(g_state->floor_rec.get());
}

long case_open_alone()
{
    return bench::open_export_alone();
}

long case_items()
{
    g_state->lib->query_items(g_state->valid_rec.get());
    return 0;
}

long case_format_erased()
{
    g_state->lib->format(g_state->erased_rec.get());
    return 0;
}

long case_lines_alone()
{
    return bench::replay_lines(g_state->lines);
}

struct bench_case {
    const char *mode;
    const char *name;
    long (*run)();
    log_stub_mode log_mode;
    bool needs_clean_status;
    bool needs_lines;
    bool is_floor;
    bool is_log_calls_floor;
};

const bench_case CASES[] = {
    {"a", "FormatValidLinesDropped", case_format_valid, LOG_STUB_DISCARD, true, false, false,
     false},
    {"b", "FormatValidLinesFormatted", case_format_valid, LOG_STUB_FORMAT, true, false, false,
     false},
    {"c", "FormatFloor", case_floor, LOG_STUB_DISCARD, true, false, true, false},
    {"g", "FormatFloorWithLogCalls", case_floor_with_logs, LOG_STUB_DISCARD, true, false, false,
     true},
    {"h", "ExportOpenAlone", case_open_alone, LOG_STUB_DISCARD, false, false, false, true},
    {"d", "CalibrationItems", case_items, LOG_STUB_DISCARD, false, false, false, false},
    {"f", "LogLinesAlone", case_lines_alone, LOG_STUB_DISCARD, false, true, false, false},
    // Last: it leaves the library's status failed for the rest of the process.
    {"e", "FormatErased", case_format_erased, LOG_STUB_DISCARD, false, false, false, false},
};

bool prepare(const bench_case &c)
{
    if (!set_up() || (c.needs_clean_status && !library_status_clean()) ||
        (c.needs_lines && !set_up_lines()) || (c.is_floor && !floor_matches_library()) ||
        (c.is_log_calls_floor && !log_calls_floor_matches_library())) {
        return false;
    }
    log_stub_set_mode(c.log_mode);
    property_stub_clear();
    return true;
}

void run_benchmark(benchmark::State &state, const bench_case *c)
{
    if (!prepare(*c)) {
        state.SkipWithError("set-up failed");
        return;
    }
    const uint64_t allocations_before = hostemu::allocation_count();
    for (auto _ : state) {
        benchmark::DoNotOptimize(c->run());
        benchmark::ClobberMemory();
    }
    const uint64_t allocations = hostemu::allocation_count() - allocations_before;
    state.counters["allocs_per_call"] = benchmark::Counter(static_cast<double>(allocations) /
                                                           static_cast<double>(state.iterations()));
    if (c->needs_lines) {
        state.counters["lines"] = static_cast<double>(g_state->lines.size());
    }
}

} // namespace

// The measured loop, named for callgrind's --toggle-collect: only what runs inside it
// is counted.
extern "C" __attribute__((noinline)) long zorbel_bench_measured(long (*run)(), long iterations)
{
    long total = 0;
    for (long i = 0; i < iterations; ++i) {
        total += run();
        benchmark::ClobberMemory();
    }
    return total;
}

namespace {

int run_mode(const char *mode, long iterations)
{
    const bench_case *c = nullptr;
    for (const bench_case &candidate : CASES) {
        if (std::strcmp(candidate.mode, mode) == 0) {
            c = &candidate;
        }
    }
    if (c == nullptr || iterations < 0) {
        std::fprintf(stderr, "zorbel_bench: unknown mode %s (a b c d e f g h) or bad count\n",
                     mode);
        return 2;
    }
    // Set-up builds the images in vectors: a count that does not move means the
    // program's counting malloc is not the one in use, and a 0 below would say nothing.
    const uint64_t allocations_at_start = hostemu::allocation_count();
    if (!prepare(*c)) {
        return 1;
    }
    if (hostemu::allocation_count() == allocations_at_start) {
        std::fprintf(stderr, "zorbel_bench: heap allocations are not being counted\n");
        return 1;
    }
    benchmark::DoNotOptimize(c->run()); // first call outside the count
    property_stub_clear();
    const uint64_t allocations_before = hostemu::allocation_count();
    const long result = zorbel_bench_measured(c->run, iterations);
    const uint64_t allocations = hostemu::allocation_count() - allocations_before;
    benchmark::DoNotOptimize(result);
    std::printf("mode %s (%s): %ld calls, %llu heap allocations", c->mode, c->name, iterations,
                static_cast<unsigned long long>(allocations));
    if (c->needs_lines) {
        std::printf(", %zu lines a call", g_state->lines.size());
    }
    std::printf("\n");
    return 0;
}

void set_case_mode(const void *context)
{
    log_stub_set_mode(static_cast<const bench_case *>(context)->log_mode);
    property_stub_clear();
}

// Every case but e side by side; e after them, on its own, as it leaves the library's
// status failed.
int run_side_by_side(long repetitions)
{
    std::vector<bench::timed_case> together;
    const bench_case *erased = nullptr;
    for (const bench_case &c : CASES) {
        if (!prepare(c)) {
            return 1;
        }
        if (c.run == case_format_erased) {
            erased = &c;
        } else {
            together.push_back({c.mode, c.run, set_case_mode, &c});
        }
    }
    const auto reps = static_cast<size_t>(repetitions);
    std::vector<bench::timed_result> results = bench::time_side_by_side(together, reps);
    if (erased != nullptr) {
        const bench::timed_case alone[] = {{erased->mode, erased->run, set_case_mode, erased}};
        results.push_back(bench::time_side_by_side(alone, reps).front());
    }
    for (const bench::timed_result &r : results) {
        std::printf("time %s: %.1f ns a call (quartiles %.1f..%.1f), %zu calls a sample, %ld "
                    "samples\n",
                    r.mode, r.median_ns, r.low_ns, r.high_ns, r.calls_per_sample, repetitions);
    }
    return 0;
}

bool starts_with(const char *arg, const char *prefix)
{
    return std::strncmp(arg, prefix, std::strlen(prefix)) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    const char *mode = nullptr;
    long iterations = 1000;
    long side_by_side = 0;
    for (int i = 1; i < argc; ++i) {
        if (starts_with(argv[i], "--side-by-side=")) {
            side_by_side = std::strtol(argv[i] + std::strlen("--side-by-side="), nullptr, 10);
        } else if (starts_with(argv[i], "--mode=")) {
            mode = argv[i] + std::strlen("--mode=");
        } else if (starts_with(argv[i], "--iterations=")) {
            iterations = std::strtol(argv[i] + std::strlen("--iterations="), nullptr, 10);
        }
    }
    // The export folder exists only on the device: there the dual-camera step writes
    // its file, here it logs that it could not open it.
    struct stat st {};
    if (stat("/data/misc/camera", &st) == 0) {
        std::fprintf(stderr, "zorbel_bench: note: /data/misc/camera exists, so every format "
                             "call here also writes the export file\n");
    }
    if (mode != nullptr) {
        return run_mode(mode, iterations);
    }
    if (side_by_side > 0) {
        return run_side_by_side(side_by_side);
    }
    for (const bench_case &c : CASES) {
        benchmark::RegisterBenchmark(c.name, run_benchmark, &c);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
