// bench: times a batch of dumps through one loaded library, the library's own work and
// the full host cycle side by side.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "device_files.h"
#include "device_folder.h"
#include "device_lock.h"
#include "host_run.h"
#include "input_error.h"
#include "log_stub.h"

namespace tool {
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

int run_bench(const bench_options &o)
{
    std::vector<host::dump_file> dumps;
    for (const std::string &p : o.dumps) {
        dumps.push_back(host::read_dump(p));
    }
    const std::string library = o.library.empty() ? host::default_library_path() : o.library;
    host::calibration_library lib(library);
    const device::root_lock lock(o.device_root);
    auto record = std::make_unique<calibration_record>();
    std::vector<uint8_t> image;

    // Format only: the library's own work. The log drops every line unformatted and
    // the export's folder is refused, so no file is written.
    hostemu::stop_camera_redirect();
    log_stub_set_mode(LOG_STUB_DISCARD);
    const rate format_only = time_cycles(o.count, [&](size_t i) {
        lib.restore_fresh_state();
        lib.run_quietly(dumps[i % dumps.size()], *record, image);
    });

    // Full run: what inspect does for each dump, less the report: the fresh state, the
    // EEPROM read, the format and items calls with every line captured, the export
    // written into the device folder and the persistent properties kept as files.
    try {
        hostemu::prepare_device_root(o.device_root);
    } catch (const std::runtime_error &e) {
        throw input_error(e.what());
    }
    const rate full = time_cycles(o.count, [&](size_t i) {
        lib.restore_fresh_state();
        device::persist_properties(lib.run(dumps[i % dumps.size()]), o.device_root);
    });
    log_stub_set_mode(LOG_STUB_PRINT);

    std::printf("%zu dumps, each from the library's fresh state:\n", o.count);
    std::printf("  format only  %10.0f dumps per second (%.3f s): format and items calls, log "
                "lines dropped unformatted, no export file\n",
                format_only.per_second, format_only.seconds);
    std::printf("  full run     %10.0f dumps per second (%.3f s): EEPROM read, every log line "
                "formatted and kept, export file and property files written\n",
                full.per_second, full.seconds);
    return EXIT_OK;
}

} // namespace

command add_bench_command(CLI::App &app)
{
    auto o = std::make_shared<bench_options>();
    CLI::App *cmd = app.add_subcommand(
        "bench", "Time the library on a batch of dumps through one loaded library, each from its "
                 "fresh state: the format call alone (log dropped, no export file), and the full "
                 "host cycle of inspect (log kept, export and property files written).");
    cmd->add_option("DUMP", o->dumps, "EEPROM dumps, used in turn")->required();
    cmd->add_option("--count", o->count, "dumps to format")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    library_option(cmd, o->library);
    device_root_option(cmd, o->device_root);
    return {cmd, [o] { return run_bench(*o); }};
}

} // namespace tool
