// The options several commands share, as the command line gives them: the library, the
// ARM host, the device root and the export's copy, and for the commands that run dumps
// the whole set of run options.
#ifndef ZORBEL_OTP_CLI_OPTIONS_H
#define ZORBEL_OTP_CLI_OPTIONS_H

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/run_options.h"

namespace cli {

void library_option(CLI::App *cmd, std::string &target);
// The 32-bit ARM build's emulated host, for --library naming an ARM build.
void arm_host_option(CLI::App *cmd, std::string &target);
// Empty when not given: a temporary device root of the run's own.
void device_root_option(CLI::App *cmd, std::string &target);
void export_option(CLI::App *cmd, std::string &target);

// The dumps: DUMP..., -0 and --glob.
void add_input_options(CLI::App *cmd, run_options &o);
// How the dumps run and where: --group-by, --quiet, --jobs, --sequence, --library,
// --arm-host, --device-root and --export.
void add_run_options(CLI::App *cmd, run_options &o);
// A second build to run every dump through; the output is then the comparison, so the
// options named (added before) are refused beside it.
void add_compare_option(CLI::App *cmd, run_options &o, const std::vector<std::string> &excluded);

} // namespace cli

#endif
