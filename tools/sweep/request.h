// What a run of dumps is asked for: the run options, the limits to check, and the
// sinks that write its outputs with what the command line gave each.
#ifndef ZORBEL_OTP_SWEEP_REQUEST_H
#define ZORBEL_OTP_SWEEP_REQUEST_H

#include <string>
#include <vector>

#include "cli/run_options.h"
#include "lot/limits.h"
#include "sweep/sink.h"

namespace sweep {

// A sink as a command offers it, in the table's order.
struct sink_choice {
    const sink *row;
    std::string path;      // the file its option named ("-": standard output); empty: off
    bool on = false;       // its flag (a sink that takes no path)
    bool modified = false; // its modifier
    std::string setting;   // its setting's value; empty: not given
};

// Where a front end other than the command line takes the dumps of its own sink (the
// records sink's), each input in the order of the inputs: a judged dump with its share,
// or an input that could not be used.
class dump_receiver {
  public:
    dump_receiver() = default;
    virtual ~dump_receiver() = default;
    dump_receiver(const dump_receiver &) = delete;
    dump_receiver &operator=(const dump_receiver &) = delete;

    virtual void take(const placed_dump &p) = 0;
};

struct request {
    std::string command; // the command that runs it, as the sink table names it
    cli::run_options options;
    const lot::limit_set *limits = nullptr; // null: no limits checked
    std::string limits_file;                // the file they were read from, no output's
    std::vector<sink_choice> sinks;
    dump_receiver *receiver = nullptr; // the records sink's; null: none
};

} // namespace sweep

#endif
