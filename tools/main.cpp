// zorbel-otp: inspect EEPROM dumps through the calibration library as the host would
// run it, build dumps from descriptions, and measure the format rate.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "device_folder.h"
#include "dump_builder.h"
#include "host_run.h"
#include "inspection.h"
#include "log_stub.h"
#include "property_stub.h"
#include "reports.h"

namespace {

using nlohmann::json;

// Exit statuses.
constexpr int EXIT_OK = 0;          // every dump published "ok"
constexpr int EXIT_FAILED = 1;      // a dump published "fail", or nothing
constexpr int EXIT_INPUT_ERROR = 2; // bad usage, a dump or library that cannot be used

constexpr const char TOOL_NAME[] = "zorbel-otp";
constexpr size_t BENCH_DEFAULT_COUNT = 1000;

struct inspect_options {
    std::vector<std::string> dumps;
    std::string library;
    std::string device_root = device::DEFAULT_ROOT;
    std::string html;
    bool sequence = false;
    bool json_output = false;
    bool log = false;
};

struct build_options {
    std::string description;
    std::string output;
};

struct bench_options {
    std::vector<std::string> dumps;
    std::string library;
    std::string device_root = device::DEFAULT_ROOT;
    size_t count = BENCH_DEFAULT_COUNT;
};

void write_file(const std::string &path, const std::string &content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    if (!out) {
        throw host::input_error(path + ": cannot write");
    }
}

std::vector<host::dump_file> read_dumps(const std::vector<std::string> &paths)
{
    std::vector<host::dump_file> dumps;
    for (const std::string &p : paths) {
        dumps.push_back(host::read_dump(p));
    }
    return dumps;
}

int run_inspect(const inspect_options &o)
{
    // Every input is checked before the first run, so a bad one changes no device file.
    const std::vector<host::dump_file> dumps = read_dumps(o.dumps);
    const std::string library = o.library.empty() ? host::default_library_path() : o.library;
    const std::filesystem::path root = o.device_root;
    if (!o.html.empty()) {
        const std::filesystem::path folder = std::filesystem::path(o.html).parent_path();
        if (!folder.empty() && !std::filesystem::is_directory(folder)) {
            throw host::input_error(o.html + ": no folder " + folder.string() + " for the page");
        }
    }
    device::prepare_root(root);

    json document = {{"library", library},
                     {"device_root", root.string()},
                     {"mode", o.sequence ? "sequence" : "fresh library per dump"},
                     {"dumps", json::array()}};
    std::unique_ptr<host::calibration_library> lib;
    bool all_ok = true;
    for (const host::dump_file &dump : dumps) {
        if (!lib) {
            lib = std::make_unique<host::calibration_library>(library);
        }
        const host::run_result run = lib->run(dump);
        if (!o.sequence) {
            lib->unload();
            lib.reset();
        }
        inspection::persist_properties(run, root);
        json described = inspection::describe(run, root);
        all_ok = all_ok && inspection::published_ok(described);
        if (!o.json_output) {
            if (o.log) {
                std::cout << reports::log_lines(described);
            }
            std::cout << reports::text_report(described);
            if (dumps.size() > 1) {
                std::cout << "\n";
            }
        }
        document["dumps"].push_back(std::move(described));
    }
    const int status = all_ok ? EXIT_OK : EXIT_FAILED;
    document["exit_status"] = status;
    if (!o.html.empty()) {
        write_file(o.html, reports::html_page(document));
        if (!o.json_output) {
            std::cout << "HTML page: " << o.html << "\n";
        }
    }
    if (o.json_output) {
        std::cout << document.dump(2) << "\n";
    }
    return status;
}

constexpr int BASE_DEPTH_LIMIT = 8; // descriptions built on descriptions

// A description may start from another ("base": file beside it) and change only what
// it names; its own members replace the base's, member by member.
json load_description(const std::string &path, int depth)
{
    const host::dump_file file = host::read_dump(path);
    json description;
    try {
        description = json::parse(file.bytes.begin(), file.bytes.end());
    } catch (const json::parse_error &e) {
        throw host::input_error(path + ": not JSON: " + e.what());
    }
    if (!description.is_object() || !description.contains("base")) {
        return description;
    }
    if (!description["base"].is_string()) {
        throw host::input_error(path + ": base: expected a file name");
    }
    if (depth >= BASE_DEPTH_LIMIT) {
        throw host::input_error(path + ": base: more than 8 levels deep (a loop?)");
    }
    const std::filesystem::path base =
        std::filesystem::path(path).parent_path() / description["base"].get<std::string>();
    json merged = load_description(base.string(), depth + 1);
    description.erase("base");
    merged.merge_patch(description);
    return merged;
}

int run_build(const build_options &o)
{
    const json description = load_description(o.description, 0);
    std::vector<uint8_t> bytes;
    try {
        bytes = dump::build_dump(description, std::filesystem::path(o.description).parent_path());
    } catch (const host::input_error &e) {
        throw host::input_error(o.description + ": " + e.what());
    }
    write_file(o.output, std::string(bytes.begin(), bytes.end()));
    return EXIT_OK;
}

int run_bench(const bench_options &o)
{
    const std::vector<host::dump_file> dumps = read_dumps(o.dumps);
    const std::string library = o.library.empty() ? host::default_library_path() : o.library;
    device::prepare_root(o.device_root);
    host::calibration_library lib(library);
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

void library_option(CLI::App *cmd, std::string &target)
{
    cmd->add_option("--library", target,
                    "calibration library to load (default: ../lib/libzorbel_s5k3l8_vorn_eeprom.so "
                    "beside the tool's folder)");
}

void device_root_option(CLI::App *cmd, std::string &target)
{
    cmd->add_option("--device-root", target,
                    "folder standing for the device's storage: the export goes to "
                    "DIR/data/misc/camera/, persistent properties to DIR/data/property/")
        ->capture_default_str();
}

} // namespace

int main(int argc, char **argv)
{
    CLI::App app{"Inspect camera-module EEPROM dumps through the calibration library, as the "
                 "device's camera framework runs it, and build dumps."};
    app.name(TOOL_NAME);
    app.require_subcommand(1);

    inspect_options inspect;
    CLI::App *inspect_cmd = app.add_subcommand(
        "inspect", "Run the library on dumps and report what it makes of them. Exit status: 0 "
                   "when every dump publishes \"ok\", 1 otherwise, 2 for a usage or input error.");
    inspect_cmd->add_option("DUMP", inspect.dumps, "EEPROM dump files")->required();
    library_option(inspect_cmd, inspect.library);
    device_root_option(inspect_cmd, inspect.device_root);
    inspect_cmd->add_flag("--sequence", inspect.sequence,
                          "run all dumps through one loaded library, so that the status adds "
                          "up as on a device (default: a freshly loaded library per dump)");
    inspect_cmd->add_flag("--json", inspect.json_output,
                          "print one JSON document for all dumps instead of the report");
    inspect_cmd->add_flag("--log", inspect.log,
                          "also print the library's log lines as the device's log shows them "
                          "(the JSON document always holds them)");
    inspect_cmd->add_option("--html", inspect.html,
                            "write a self-contained page with the summary and heatmaps");

    build_options build;
    CLI::App *build_cmd = app.add_subcommand(
        "build", "Write a 4954-byte dump from a JSON description of its blocks.");
    build_cmd->add_option("DESCRIPTION", build.description, "JSON description")->required();
    build_cmd->add_option("-o,--output", build.output, "dump file to write")->required();

    bench_options bench;
    CLI::App *bench_cmd = app.add_subcommand(
        "bench", "Format a batch of dumps through one loaded library and print the rate.");
    bench_cmd->add_option("DUMP", bench.dumps, "EEPROM dumps, used in turn")->required();
    bench_cmd->add_option("--count", bench.count, "dumps to format")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    library_option(bench_cmd, bench.library);
    device_root_option(bench_cmd, bench.device_root);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        std::cerr << TOOL_NAME << ": " << e.what() << "\n";
        return EXIT_INPUT_ERROR;
    }

    try {
        if (inspect_cmd->parsed()) {
            return run_inspect(inspect);
        }
        if (build_cmd->parsed()) {
            return run_build(build);
        }
        return run_bench(bench);
    } catch (const std::exception &e) {
        std::cerr << TOOL_NAME << ": " << e.what() << "\n";
        return EXIT_INPUT_ERROR;
    }
}
