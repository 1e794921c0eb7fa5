// The options several commands share: the library, the device root, a lot's inputs and
// its per-dump files.
#ifndef ZORBEL_OTP_CLI_OPTIONS_H
#define ZORBEL_OTP_CLI_OPTIONS_H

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
void device_root_option(CLI::App *cmd, std::string &target);

struct lot_options {
    std::vector<std::string> inputs;
    std::string csv;   // empty: none
    std::string jsonl; // empty: none
    bool jsonl_full = false;
    bool quiet = false;
    bool sequence = false;
};
void add_lot_options(CLI::App *cmd, lot_options &o);

} // namespace cli

#endif
