// The options several commands share: the library, the device root, a lot's inputs and
// its per-dump files.
#ifndef ZORBEL_OTP_CLI_OPTIONS_H
#define ZORBEL_OTP_CLI_OPTIONS_H

#include <cstddef>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace cli {

void library_option(CLI::App *cmd, std::string &target);
void device_root_option(CLI::App *cmd, std::string &target);

struct lot_options {
    std::vector<std::string> inputs;
    std::string csv;   // empty: none
    std::string jsonl; // empty: none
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
