// The shared options' names and help texts.
#include "cli/options.h"

#include <algorithm>

#include <sched.h>

#include "cli/errors.h"
#include "files/output.h"

namespace cli {

void library_option(CLI::App *cmd, std::string &target)
{
    cmd->add_option("--library", target,
                    "calibration library to load (default: " ZORBEL_OTP_LIBDIR_FROM_BINDIR
                    "/libzorbel_s5k3l8_vorn_eeprom.so from the tool's folder)");
}

void arm_host_option(CLI::App *cmd, std::string &target)
{
    cmd->add_option(
        "--arm-host", target,
        "the 32-bit ARM emulated host that runs a 32-bit ARM --library under "
        "qemu-arm (default: zorbel_host_server beside the library, or in ../bin "
        "from its folder, else the one installed with the tool, in " ZORBEL_OTP_ARM_HOST_FROM_BINDIR
        " from the tool's folder)");
}

void compare_library_option(CLI::App *cmd, std::string &target,
                            std::initializer_list<const char *> excluded)
{
    CLI::Option *o = cmd->add_option(
        "--compare-library", target,
        "run every dump through this library too, each from its fresh state, and print "
        "every difference between the two builds' runs (the bytes lent, the record, the log "
        "lines, the properties set, the export file) instead of the report; the exit status "
        "is 0 when every dump is the same, 1 when one differs, 2 after an input error");
    for (const char *name : excluded) {
        o->excludes(cmd->get_option(name));
    }
}

void device_root_option(CLI::App *cmd, std::string &target)
{
    cmd->add_option("--device-root", target,
                    "folder standing for the device's storage, kept from run to run: the export "
                    "goes to DIR/data/misc/camera/, persistent properties to DIR/data/property/ "
                    "(default: a temporary folder of the run's own under $TMPDIR, else /dev/shm "
                    "or /tmp, removed at the end)");
}

void export_option(CLI::App *cmd, std::string &target)
{
    cmd->add_option("--export", target,
                    "copy the dual-camera export the device holds after the last run to FILE "
                    "(- for standard output)");
}

void add_lot_options(CLI::App *cmd, lot_options &o)
{
    cmd->add_option("DUMP", o.inputs,
                    "EEPROM dump files, folders (every file in them, walked in sorted order) "
                    "and - for a list of paths on standard input, one a line (or NUL-separated "
                    "with -0)")
        ->required();
    cmd->add_flag("-0,--null", o.null_separated,
                  "the list of paths on standard input is NUL-separated, as find -print0 "
                  "writes it");
    cmd->add_option("--glob", o.globs,
                    "in folders, take only the files whose names match PATTERN (shell "
                    "wildcards; repeatable: any of them)")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->type_name("PATTERN");
    cmd->add_option("--csv", o.csv,
                    "write one CSV row per dump (header row, RFC 4180 quoting; - for standard "
                    "output); the report on standard output is then the lot's summary");
    cmd->add_option("--jsonl", o.jsonl,
                    "write one JSON object per dump, a line each: values, verdicts, limits and "
                    "device state (- for standard output); the report on standard output is "
                    "then the lot's summary");
    cmd->add_flag("--jsonl-full", o.jsonl_full,
                  "JSON lines also carry the library's log lines and every cell of the meshes "
                  "and arrays, as inspect --json does");
    cmd->add_flag("--quiet", o.quiet, "no progress line on a terminal");
    cmd->add_option("--jobs", o.jobs,
                    "processes that judge the dumps, each with its own library in its fresh "
                    "state per dump (default: the number of cores); the outputs and the device "
                    "files are those of one process, in the order of the inputs; a 32-bit ARM "
                    "--library and --compare-library judge in one process")
        ->check(CLI::PositiveNumber);
    cmd->add_flag("--sequence", o.sequence,
                  "run all dumps through one loaded library, so that the status adds up as on "
                  "a device (default: each dump judged by a library in its freshly loaded state)");
}

const char *standard_output_option(std::initializer_list<named_output> outputs)
{
    const char *taken = nullptr;
    for (const named_output &o : outputs) {
        if (!files::is_standard_output(o.path)) {
            continue;
        }
        if (taken != nullptr) {
            throw input_error(std::string(taken) + " and " + o.option +
                              " both name standard output (-); one output can go there");
        }
        taken = o.option;
    }
    return taken;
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
