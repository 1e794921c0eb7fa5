// The shared options' names and help texts.
#include "cli/options.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>

#include "reference_fields.h"

namespace cli {
namespace {

// --jobs N: a whole number from 1 up; one too large for a size_t is taken as SIZE_MAX
// (either is lowered to what the run may start).
size_t jobs_number(const std::string &text)
{
    size_t n = 0;
    const char *end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, n);
    // The number must fill the whole text: "4x" stops at the x and is refused, as is a leading
    // space or plus sign. Empty text stops at its own end, so only the error code catches it. A
    // number that is merely too large passes this test, because from_chars still moves past all of
    // its digits.
    if (stop != end || (error != std::errc() && error != std::errc::result_out_of_range)) {
        throw CLI::ValidationError("--jobs", "not a number of processes: " + text);
    }
    // Must come before the zero test: from_chars leaves n at 0 when the number does not fit, so a
    // huge N would otherwise be refused as 0.
    if (error == std::errc::result_out_of_range) {
        return SIZE_MAX;
    }
    // In run_options a jobs of 0 means the option was not given, so a typed 0 may not be stored.
    if (n == 0) {
        throw CLI::ValidationError("--jobs", "0 processes would judge no dump: give 1 (the dumps "
                                             "judged in this process) or more");
    }
    return n;
}

} // namespace

// CLI11 keeps a reference to target and writes it while parsing, so the string must outlive the
// parse. It stays as it was when the option is absent.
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

void device_root_option(CLI::App *cmd, std::string &target)
{
    cmd->add_option("--device-root", target,
                    "folder standing for the device's storage, kept from run to run: the export "
                    "goes to DIR/data/misc/camera/, persistent properties to DIR/data/property/ "
                    "(default: a temporary folder of the run's own under $TMPDIR, else /dev/shm "
                    "or /tmp, removed at the end)");
}

// Stores the text as typed; "-" gets no special handling here, so whoever writes the export has to
// tell it from a file name.
void export_option(CLI::App *cmd, std::string &target)
{
    cmd->add_option("--export", target,
                    "copy the dual-camera export the device holds after the last run to FILE "
                    "(- for standard output)");
}

void add_input_options(CLI::App *cmd, run_options &o)
{
    cmd->add_option("DUMP", o.inputs,
                    "EEPROM dump files, folders (every file in them, walked in sorted order) "
                    "and - for a list of paths on standard input, one a line (or NUL-separated "
                    "with -0)")
        ->required();
    cmd->add_flag("-0,--null", o.null_separated,
                  "the list of paths on standard input is NUL-separated, as find -print0 "
                  "writes it");
    // An option bound to a vector would go on taking the words after it. With one value per use,
    // "--glob *.bin DIR" leaves DIR to DUMP, and TakeAll keeps the pattern of each repeated use.
    cmd->add_option("--glob", o.globs,
                    "in folders, take only the files whose names match PATTERN (shell "
                    "wildcards; repeatable: any of them)")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->type_name("PATTERN");
}

void add_run_options(CLI::App *cmd, run_options &o)
{
    // Built from the field table, so the help follows the fields flagged as counted: two such
    // fields a and b read "a, b".
    std::string counted;
    for (const hostemu::dump_field &f : hostemu::dump_fields()) {
        if ((f.shown & hostemu::SHOWN_COUNTED) != 0) {
            counted += (counted.empty() ? "" : ", ") + std::string(f.name);
        }
    }
    // The default shown in the help is read from o.group_by at this call, so it must be set
    // already. The value is not checked against the list here.
    cmd->add_option("--group-by", o.group_by,
                    "with --html, a lot's page colours its modules by group: \"folder\" (each "
                    "dump's folder) or a field the summary counts (" +
                        counted + ")")
        ->capture_default_str();
    cmd->add_flag("--quiet", o.quiet, "no progress line on a terminal");
    // The lambda holds o by reference and runs during the parse, so o must still exist then.
    // JOBS_MAX appears only in the help: "--jobs 100" stores 100.
    cmd->add_option_function<std::string>(
           "--jobs", [&o](const std::string &text) { o.jobs = jobs_number(text); },
           "processes that judge the dumps, each with its own library in its fresh state per "
           "dump (default: the cores the tool may run on); at most those cores and " +
               std::to_string(JOBS_MAX) +
               ", a larger N lowered with a note; the outputs and the device files are those "
               "of one process, in the order of the inputs; a 32-bit ARM --library and "
               "--compare-library judge in one process")
        ->type_name("N");
    // Not excluded against --jobs here, since the clash depends on the value: check_run_options
    // accepts 1 and refuses more.
    cmd->add_flag("--sequence", o.sequence,
                  "run all dumps through one loaded library, so that the status adds up as on "
                  "a device (default: each dump judged by a library in its freshly loaded state)");
    library_option(cmd, o.library);
    arm_host_option(cmd, o.arm_host);
    device_root_option(cmd, o.device_root);
    export_option(cmd, o.export_to);
}

void add_compare_option(CLI::App *cmd, run_options &o, const std::vector<std::string> &excluded)
{
    CLI::Option *compare = cmd->add_option(
        "--compare-library", o.compare_library,
        "run every dump through this library too, each from its fresh state, and print "
        "every difference between the two builds' runs (the bytes lent, the record, the log "
        "lines, the properties set, the export file) instead of the report; the exit status "
        "is 0 when every dump is the same, 1 when one differs, 2 after an input error");
    // CLI11 makes an exclusion mutual, so the order on the command line does not matter.
    // get_option throws for a name not yet added to cmd.
    for (const std::string &name : excluded) {
        compare->excludes(cmd->get_option(name));
    }
}

} // namespace cli
