// What keeping a module in the history costs, step by step, as a run with a history
// takes it: the SHA-256 of the dump's bytes, the row made from the judged dump, the row
// handed over as bytes and taken back, and its insert into an SQLite history in WAL mode
// inside the run's one transaction (the history in a folder of TMPDIR, else /tmp). Each
// benchmark goes round 4096 judged modules. Run it pinned to one core:
//
//   taskset -c 6 build/release/bin/zorbel_bench_history
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "history/digest.h"
#include "history/recorder.h"
#include "history/schema.h"
#include "history_modules.h"
#include "log_stub.h"

namespace {

constexpr size_t MODULES = 4096;
constexpr uint64_t MODULES_SEED = 31;

struct modules {
    std::vector<std::unique_ptr<bench::judged_template>> judged;
    std::vector<history::module_row> rows;
    std::vector<std::string> bytes;
};

const modules &judged_modules()
{
    static const modules m = [] {
        log_stub_set_mode(LOG_STUB_DISCARD);
        static hostemu::loaded_library lib;
        // The same modules in every run of the benchmark, so that runs compare.
        // NOLINTNEXTLINE(cert-msc32-c,cert-msc51-cpp)
        std::mt19937_64 rng(MODULES_SEED);
        modules out;
        for (size_t i = 0; i < MODULES; ++i) {
            out.judged.push_back(std::make_unique<bench::judged_template>());
            bench::judge(lib, bench::varied_image(rng), true, *out.judged.back());
            history::module_row &row = out.rows.emplace_back();
            history::fill_row(row, out.judged.back()->entry(), 4954,
                              history::digest_of(out.judged.back()->result.image), 0);
            history::append_row(out.bytes.emplace_back(), row);
        }
        return out;
    }();
    return m;
}

void digest_of_a_dump(benchmark::State &state)
{
    const modules &m = judged_modules();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(history::digest_of(m.judged[i++ % MODULES]->result.image));
    }
    state.SetItemsProcessed(state.iterations());
}

void row_of_a_judged_dump(benchmark::State &state)
{
    const modules &m = judged_modules();
    const history::digest d{};
    history::module_row row;
    size_t i = 0;
    for (auto _ : state) {
        history::fill_row(row, m.judged[i++ % MODULES]->entry(), 4954, d, 0);
        benchmark::DoNotOptimize(row);
    }
    state.SetItemsProcessed(state.iterations());
}

void row_as_bytes_and_back(benchmark::State &state)
{
    const modules &m = judged_modules();
    std::string bytes;
    history::module_row row;
    size_t i = 0;
    for (auto _ : state) {
        bytes.clear();
        history::append_row(bytes, m.rows[i++ % MODULES]);
        history::read_row(bytes, row);
        benchmark::DoNotOptimize(row);
    }
    state.SetItemsProcessed(state.iterations());
}

// One run's inserts into a fresh history, committed once after them, outside the time.
void insert_into_sqlite(benchmark::State &state)
{
    const modules &m = judged_modules();
    const char *tmp = std::getenv("TMPDIR");
    const std::filesystem::path dir = std::filesystem::path(tmp != nullptr ? tmp : "/tmp") /
                                      ("zorbel-history-bench-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    {
        history::history_db db = history::open_to_write((dir / "history.db").string());
        history::run_facts facts;
        facts.command = "check";
        history::recorder rec(db, facts);
        size_t i = 0;
        for (auto _ : state) {
            rec.add(m.rows[i++ % MODULES]);
        }
        rec.finish(1); // after the loop: not timed
        state.SetItemsProcessed(state.iterations());
    }
    std::filesystem::remove_all(dir);
}

BENCHMARK(digest_of_a_dump);
BENCHMARK(row_of_a_judged_dump);
BENCHMARK(row_as_bytes_and_back);
BENCHMARK(insert_into_sqlite)->Iterations(100000);

} // namespace

BENCHMARK_MAIN();
