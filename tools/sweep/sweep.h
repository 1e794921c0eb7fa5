// The pipeline, the one way to run dumps: a request in (the run options, the limits, the
// sinks), its outputs out. The walk finds the inputs; each is judged where it runs (in
// this process, or spread over --jobs worker processes, each with its own library, that
// start while the walk goes on) and made into its sinks' shares; then the inputs are
// taken in their order: an input that could not be read reported in one line, the
// device's state after each run kept as the device would hold it and put into the
// shares, each share handed to its sink. The device's files are written once, at the
// end, as the last dump left them.
#ifndef ZORBEL_OTP_SWEEP_SWEEP_H
#define ZORBEL_OTP_SWEEP_SWEEP_H

#include "sweep/request.h"
#include "sweep/sink.h"

namespace sweep {

// Refuses, before anything is read or written, more than one output on standard
// output. cli::input_error names two of them.
void check_standard_output(const request &r);

// Runs the request's dumps into its sinks, those on files first, then the one on
// standard output; first refuses a file whose folder does not exist or that is a folder
// (cli::input_error), before anything is read or written. The first failure to write an output (or
// to copy the export) stops the run; the properties of the runs made are still written, and every
// failure is said on stderr, each in its line, before cli::already_reported ends the command with
// status 2.
outcome run(const request &r);

} // namespace sweep

#endif
