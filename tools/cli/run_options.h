// The options of a run of dumps, one set for every command that runs them: the inputs,
// what to load, where the device is and how to run. The command line fills them
// (cli/options.h); so may any other front end of the pipeline.
#ifndef ZORBEL_OTP_CLI_RUN_OPTIONS_H
#define ZORBEL_OTP_CLI_RUN_OPTIONS_H

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cli/errors.h"

namespace cli {

// How a lot's page groups its modules unless told: by the lens id.
constexpr const char GROUP_BY_DEFAULT[] = "lens_id";

// The most processes that judge a run's dumps (--jobs): each is a fork of the tool with
// its own copy of the library and two descriptors of the tool's, and past a few the one
// process that takes every row back in order is what limits a lot.
constexpr size_t JOBS_MAX = 64;

struct run_options {
    std::vector<std::string> inputs; // files, folders, "-" for a list on standard input
    bool null_separated = false;     // -0: the list on standard input is NUL-separated
    std::vector<std::string> globs;  // --glob: the names a folder walk keeps
    std::string library;             // --library; empty: the one beside the tool
    std::string arm_host;            // --arm-host; empty: beside a 32-bit ARM library
    std::string compare_library;     // --compare-library; empty: no comparison
    std::string device_root;         // --device-root; empty: a temporary one of the run's own
    std::string export_to;           // --export; empty: the export is not copied
    bool sequence = false;           // --sequence: every dump through one library in turn
    size_t jobs = 0;                 // --jobs (at least 1; past SIZE_MAX, SIZE_MAX); 0: not given
    bool quiet = false;              // --quiet: no progress line
    std::string group_by = GROUP_BY_DEFAULT; // --group-by: a field the summary counts, or "folder"

    // What a front end other than the command line may ask for as well:
    // Dumps given as their bytes rather than in files, each standing in inputs under its
    // name, which the walk takes as that dump rather than as a path: judged as a file of
    // those bytes would be.
    std::map<std::string, std::string, std::less<>> dumps_in_memory;
    // Each input holding *, ? or [ stands for the paths it matches, as a shell expands
    // it before the command line is read (glob(3), in sorted order); one that matches
    // nothing stays as given.
    bool expand_patterns = false;
    // Each input that cannot be used is said in its line on stderr; a front end that
    // takes them as values (sweep::dump_receiver) turns it off.
    bool say_input_errors = true;
    // A temporary device root is also removed when SIGINT, SIGTERM or SIGHUP ends the
    // process; a front end that owns the process's signals (an interpreter) turns it off.
    bool remove_root_on_signals = true;
};

// cli::input_error for options that cannot go together (--sequence and --jobs above 1).
inline void check_run_options(const run_options &o)
{
    if (o.sequence && o.jobs > 1) {
        throw input_error("--sequence runs every dump through one library in turn: it "
                          "takes --jobs 1");
    }
}

} // namespace cli

#endif
