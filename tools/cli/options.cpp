// The shared options' names and help texts.
#include "cli/options.h"

#include <algorithm>

#include <sched.h>

#include "cli/errors.h"

namespace cli {

void library_option(CLI::App *cmd, std::string &target)
{
    cmd->add_option("--library", target,
                    "calibration library to load (default: " ZORBEL_OTP_LIBDIR_FROM_BINDIR
                    "/libzorbel_s5k3l8_vorn_eeprom.so from the tool's folder)");
}

void device_root_option(CLI::App *cmd, std::string &target)
{
    cmd->add_option("--device-root", target,
                    "folder standing for the device's storage: the export goes to "
                    "DIR/data/misc/camera/, persistent properties to DIR/data/property/")
        ->capture_default_str();
}

void add_lot_options(CLI::App *cmd, lot_options &o)
{
    cmd->add_option("DUMP", o.inputs,
                    "EEPROM dump files, folders (every file in them, walked in sorted order) "
                    "and - for a list of paths on standard input, one a line")
        ->required();
    cmd->add_option("--csv", o.csv,
                    "write one CSV row per dump (header row, RFC 4180 quoting); the report on "
                    "standard output is then the lot's summary");
    cmd->add_option("--jsonl", o.jsonl,
                    "write one JSON object per dump, a line each: values, verdicts, limits and "
                    "device state; the report on standard output is then the lot's summary");
    cmd->add_flag("--jsonl-full", o.jsonl_full,
                  "JSON lines also carry the library's log lines and every cell of the meshes "
                  "and arrays, as inspect --json does");
    cmd->add_flag("--quiet", o.quiet, "no progress line on a terminal");
    cmd->add_option("--jobs", o.jobs,
                    "processes that judge the dumps, each with its own library in its fresh "
                    "state per dump (default: the number of cores); the outputs and the device "
                    "files are those of one process, in the order of the inputs")
        ->check(CLI::PositiveNumber);
    cmd->add_flag("--sequence", o.sequence,
                  "run all dumps through one loaded library, so that the status adds up as on "
                  "a device (default: each dump judged by a library in its freshly loaded state)");
}

void check_lot_options(const lot_options &o)
{
    if (o.sequence && o.jobs > 1) {
        throw input_error("--sequence runs every dump through one library in turn: it "
                          "takes --jobs 1");
    }
}

size_t lot_jobs(const lot_options &o, size_t inputs)
{
    if (o.sequence) {
        return 1;
    }
    if (o.jobs > 0) {
        return o.jobs;
    }
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) != 0) {
        return 1;
    }
    const size_t worth = (inputs + DUMPS_PER_DEFAULT_JOB - 1) / DUMPS_PER_DEFAULT_JOB;
    return std::max<size_t>(1, std::min(static_cast<size_t>(CPU_COUNT(&cores)), worth));
}

} // namespace cli
