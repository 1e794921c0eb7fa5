// The shared options' names and help texts.
#include "cli/options.h"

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
    cmd->add_flag("--sequence", o.sequence,
                  "run all dumps through one loaded library, so that the status adds up as on "
                  "a device (default: each dump judged by a library in its freshly loaded state)");
}

} // namespace cli
