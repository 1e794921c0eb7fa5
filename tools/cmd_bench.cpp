// bench: formats a batch of dumps through one loaded library and prints the rate.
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

int run_bench(const bench_options &o)
{
    std::vector<host::dump_file> dumps;
    for (const std::string &p : o.dumps) {
        dumps.push_back(host::read_dump(p));
    }
    const std::string library = o.library.empty() ? host::default_library_path() : o.library;
    host::calibration_library lib(library);
    const device::root_lock lock(o.device_root);
    try {
        hostemu::prepare_device_root(o.device_root);
    } catch (const std::runtime_error &e) {
        throw input_error(e.what());
    }
    auto record = std::make_unique<calibration_record>();
    std::vector<uint8_t> image;
    log_stub_set_mode(LOG_STUB_DISCARD);
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < o.count; ++i) {
        lib.run_quietly(dumps[i % dumps.size()], *record, image);
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    log_stub_set_mode(LOG_STUB_PRINT);
    const double rate = took.count() > 0 ? static_cast<double>(o.count) / took.count() : 0;
    std::printf("%zu dumps in %.3f s: %.0f dumps per second (one library, log discarded)\n",
                o.count, took.count(), rate);
    return EXIT_OK;
}

} // namespace

command add_bench_command(CLI::App &app)
{
    auto o = std::make_shared<bench_options>();
    CLI::App *cmd = app.add_subcommand(
        "bench", "Format a batch of dumps through one loaded library and print the rate.");
    cmd->add_option("DUMP", o->dumps, "EEPROM dumps, used in turn")->required();
    cmd->add_option("--count", o->count, "dumps to format")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    library_option(cmd, o->library);
    device_root_option(cmd, o->device_root);
    return {cmd, [o] { return run_bench(*o); }};
}

} // namespace tool
