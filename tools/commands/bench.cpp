// bench: times a batch of dumps through one loaded library, the library's own work and
// the full host cycle side by side.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/errors.h"
#include "cli/options.h"
#include "commands/table.h"
#include "cli/counted.h"
#include "device/root.h"
#include "device/root_folder.h"
#include "device_folder.h"
#include "files/dump_file.h"
#include "files/output.h"
#include "files/path_text.h"
#include "log_stub.h"
#include "run/judge.h"
#include "run/library.h"

namespace commands {
namespace {

constexpr size_t BENCH_COUNT_MIN = 1;
constexpr size_t BENCH_COUNT_MAX = 1000000000;

struct bench_options {
    std::vector<std::string> dumps;
    std::string library;
    std::string device_root; // empty: a temporary one
    std::string count = "1000";
};

// --count as a number, its range said in words.
size_t count_of(const std::string &text)
{
    const std::string range = "--count must be a whole number from " +
                              std::to_string(BENCH_COUNT_MIN) + " to " +
                              std::to_string(BENCH_COUNT_MAX);
    size_t n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (error == std::errc::result_out_of_range && !text.starts_with("-")) {
        throw cli::input_error("--count must be at most " + std::to_string(BENCH_COUNT_MAX));
    }
    if (error != std::errc() || end != text.data() + text.size()) {
        throw cli::input_error(range + ", not " + files::excerpt(text));
    }
    if (n < BENCH_COUNT_MIN) {
        throw cli::input_error("--count must be at least " + std::to_string(BENCH_COUNT_MIN));
    }
    if (n > BENCH_COUNT_MAX) {
        throw cli::input_error("--count must be at most " + std::to_string(BENCH_COUNT_MAX));
    }
    return n;
}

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
    lib.set_log_mode(LOG_STUB_DISCARD);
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
        (void)root.after_run(r.export_seen, r.export_after);
        (void)judge.judge_run(dump, r);
    });
}

int bench(const bench_options &o)
{
    const size_t count = count_of(o.count);
    std::vector<files::dump_file> dumps;
    for (const std::string &p : o.dumps) {
        dumps.push_back(files::read_dump(p));
    }
    run::library lib(run::library_path(o.library));
    const rate format = format_only(lib, dumps, count);
    const device::root_folder folder(o.device_root);
    device::root root(folder);
    const rate full = full_run(lib, dumps, count, root);
    root.finish();
    lib.set_log_mode(LOG_STUB_PRINT);

    char line[256];
    std::snprintf(line, sizeof line,
                  "  format only  %10.0f dumps per second (%.3f s): format and items calls, log "
                  "lines dropped unformatted, no export file\n",
                  format.per_second, format.seconds);
    std::string out =
        cli::counted(count, "dump", "dumps") + ", each from the library's fresh state:\n";
    out += line;
    std::snprintf(line, sizeof line,
                  "  full run     %10.0f dumps per second (%.3f s): EEPROM read, every log line "
                  "formatted and kept, export file written, properties kept\n",
                  full.per_second, full.seconds);
    files::print(out + line);
    return cli::EXIT_OK;
}

} // namespace

executor add_bench(CLI::App *cmd)
{
    auto o = std::make_shared<bench_options>();
    cmd->add_option("DUMP", o->dumps, "EEPROM dumps, used in turn")->required();
    cmd->add_option("--count", o->count, "dumps to format, 1 to 1000000000")
        ->capture_default_str()
        ->type_name("N");
    cli::library_option(cmd, o->library);
    cli::device_root_option(cmd, o->device_root);
    return [o] { return bench(*o); };
}

} // namespace commands
