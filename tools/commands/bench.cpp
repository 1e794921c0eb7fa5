// bench: times a batch of dumps through one loaded library, the library's own work and
// the full host cycle side by side.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/errors.h"
#include "cli/options.h"
#include "commands/table.h"
#include "device/root.h"
#include "device_folder.h"
#include "files/dump_file.h"
#include "log_stub.h"
#include "run/judge.h"
#include "run/library.h"

namespace commands {
namespace {

constexpr size_t BENCH_DEFAULT_COUNT = 1000;

struct bench_options {
    std::vector<std::string> dumps;
    std::string library;
    std::string device_root = device::DEFAULT_ROOT;
    size_t count = BENCH_DEFAULT_COUNT;
};

// Dumps a second over count host cycles of one kind, and the seconds they took.
struct rate {
    double seconds;
    double per_second;
};

template <typename F> rate time_cycles(size_t count, F cycle)
{
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < count; ++i) {
        cycle(i);
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return {took.count(), took.count() > 0 ? static_cast<double>(count) / took.count() : 0};
}

// Format only: the library's own work. The log drops every line unformatted and the
// export's folder is refused, so no file is written.
rate format_only(run::library &lib, const std::vector<files::dump_file> &dumps, size_t count)
{
    auto record = std::make_unique<calibration_record>();
    std::vector<uint8_t> image;
    hostemu::stop_camera_redirect();
    log_stub_set_mode(LOG_STUB_DISCARD);
    return time_cycles(count, [&](size_t i) {
        lib.restore_fresh_state();
        lib.run_quietly(dumps[i % dumps.size()], *record, image);
    });
}

// Full run: what inspect does for each dump, less the report: the fresh state, the
// EEPROM read, the format and items calls with every line formatted and kept, the
// export written into the device folder, the properties kept and the run judged.
rate full_run(run::library &lib, const std::vector<files::dump_file> &dumps, size_t count,
              device::root &root)
{
    run::judge judge;
    run::result r;
    return time_cycles(count, [&](size_t i) {
        const files::dump_file &dump = dumps[i % dumps.size()];
        lib.restore_fresh_state();
        lib.run(dump, true, r);
        root.keep(r.properties_set);
        (void)root.after_run(r.export_opens, r.export_after);
        (void)judge.judge_run(dump, r);
    });
}

int bench(const bench_options &o)
{
    std::vector<files::dump_file> dumps;
    for (const std::string &p : o.dumps) {
        dumps.push_back(files::read_dump(p));
    }
    run::library lib(run::library_path(o.library));
    const rate format = format_only(lib, dumps, o.count);
    device::root root(o.device_root);
    const rate full = full_run(lib, dumps, o.count, root);
    root.finish();
    log_stub_set_mode(LOG_STUB_PRINT);

    std::printf("%zu dumps, each from the library's fresh state:\n", o.count);
    std::printf("  format only  %10.0f dumps per second (%.3f s): format and items calls, log "
                "lines dropped unformatted, no export file\n",
                format.per_second, format.seconds);
    std::printf("  full run     %10.0f dumps per second (%.3f s): EEPROM read, every log line "
                "formatted and kept, export file written, properties kept\n",
                full.per_second, full.seconds);
    return cli::EXIT_OK;
}

} // namespace

executor add_bench(CLI::App *cmd)
{
    auto o = std::make_shared<bench_options>();
    cmd->add_option("DUMP", o->dumps, "EEPROM dumps, used in turn")->required();
    cmd->add_option("--count", o->count, "dumps to format")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    cli::library_option(cmd, o->library);
    cli::device_root_option(cmd, o->device_root);
    return [o] { return bench(*o); };
}

} // namespace commands
