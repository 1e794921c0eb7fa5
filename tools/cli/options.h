// The options several commands share: the library, the device root and the export's
// copy, a lot's inputs and its per-dump files.
#ifndef ZORBEL_OTP_CLI_OPTIONS_H
#define ZORBEL_OTP_CLI_OPTIONS_H

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace cli {

void library_option(CLI::App *cmd, std::string &target);
// The 32-bit ARM build's emulated host, for --library naming an ARM build.
void arm_host_option(CLI::App *cmd, std::string &target);
// A second build to run every dump through; the output is then the comparison, so the
// options named (added before) are refused beside it.
void compare_library_option(CLI::App *cmd, std::string &target,
                            std::initializer_list<const char *> excluded);
// Empty when not given: a temporary device root of the run's own.
void device_root_option(CLI::App *cmd, std::string &target);
void export_option(CLI::App *cmd, std::string &target);

struct lot_options {
    std::vector<std::string> inputs;
    bool null_separated = false;    // -0: the list on standard input is NUL-separated
    std::vector<std::string> globs; // --glob: the names a folder walk keeps
    std::string csv;                // empty: none
    std::string jsonl;              // empty: none
    bool jsonl_full = false;
    bool quiet = false;
    bool sequence = false;
    size_t jobs = 0; // 0: not given
};
void add_lot_options(CLI::App *cmd, lot_options &o);

// cli::input_error for options that cannot go together (--sequence and --jobs above 1).
void check_lot_options(const lot_options &o);
// The processes that judge a lot of that many inputs: one in sequence; --jobs; else as
// many as the cores this process may run on, but no more than one for every
// DUMPS_PER_DEFAULT_JOB inputs (a worker costs a fork).
constexpr size_t DUMPS_PER_DEFAULT_JOB = 64;
size_t lot_jobs(const lot_options &o, size_t inputs);

} // namespace cli

#endif
