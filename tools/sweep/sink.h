// An output of a run of dumps as the pipeline sees it. The outputs are rows of one
// constant table of sinks (sinks/table.h): a row says which option names it and which
// commands take it, and begins its writer for a run. A writer makes each dump's share
// where the dump is judged, in whichever process that is, and takes the shares in the
// order of the inputs where the outputs are written; no stage of the pipeline names an
// output.
#ifndef ZORBEL_OTP_SWEEP_SINK_H
#define ZORBEL_OTP_SWEEP_SINK_H

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "device/root_folder.h"
#include "device/state.h"
#include "files/output.h"
#include "lot/entry.h"
#include "lot/page.h"
#include "lot/summary.h"
#include "report/piece.h"
#include "sweep/inputs.h"

namespace sweep {

struct request;
struct sink_choice;

// A dump's share of one sink, made where the dump is judged: a text with holes for the
// device's state after the run, which the pipeline fills in input order, and data that
// the writer takes as it made it.
struct share {
    report::piece text;
    std::string data;

    void clear()
    {
        text.clear();
        data.clear();
    }
};

// An input in its place in the order of the inputs, as a writer takes it.
struct placed_dump {
    size_t index;
    const input_list &inputs;     // its path: inputs.path(index)
    std::string_view input_error; // the line the tool printed; empty when judged
    int input_error_cause;        // its errno, where one says why; 0: none
    std::string_view text;        // the share's text, the device's state put in
    std::string_view data;        // the share's data
    const device::state *device;  // after the run; null with an input error
    bool several;                 // the run holds more than one input
};

// What the run came to, for the writers' ends.
struct outcome {
    lot::summary totals;
    size_t inputs = 0;
    int exit_status = 0; // 2 after any input error, else 1 after any failed module, else 0
};

// What a writer begins with.
struct sink_start {
    const request &run;
    const sink_choice &choice;       // its path and modifier as the command line gave them
    const std::string &library;      // the library's path, as loaded
    const device::root_folder &root; // the device root
    size_t total;                    // the run's inputs where the row needs them; else 0
    bool lot_files;                  // a sink writes a row a dump: the text is the summary
    const lot::page_grouping &grouping;
};

class sink_writer {
  public:
    sink_writer() = default;
    virtual ~sink_writer() = default;
    sink_writer(const sink_writer &) = delete;
    sink_writer &operator=(const sink_writer &) = delete;

    // The runs keep the log lines' texts for it.
    virtual bool needs_log() const { return false; }
    // The runs keep the export file's bytes for it, after a run that opened it.
    virtual bool needs_export() const { return false; }
    // The file its shares go to as they are, one after another, where they hold no hole:
    // its rows, which the workers of --jobs may write into it at their places instead of
    // the writer taking them. nullptr: the writer takes its shares.
    virtual files::output_file *rows() { return nullptr; }
    // The file it writes as the run goes, which the walk leaves out; nullptr: none.
    virtual const files::output_file *file() const { return nullptr; }
    // It takes the dumps' shares one by one; false: they are empty, and take does nothing.
    virtual bool takes_dumps() const { return true; }
    // Where the dump is judged: its share, into out (cleared).
    virtual void render(const lot::entry &e, share &out) = 0;
    // In the order of the inputs, where the outputs are written. files::write_error
    // stops the run.
    virtual void take(const placed_dump &p) = 0;
    // After the last input, also after a failure, before the device's files are
    // written: what streamed written out. files::write_error names what could not be.
    virtual void finish() {}
    // After the device's files, when nothing failed: the rest of the output. A line for
    // the command's own text saying what was written ("HTML page: ...") goes to told.
    virtual void close(const outcome &o, std::string &told)
    {
        (void)o;
        (void)told;
    }
    // After every writer's close: its file put in its place. Until then a file is written
    // beside its place, so that a run that fails anywhere leaves what was there as it was.
    virtual void commit() {}
};

// A row of the sink table.
struct sink {
    const char *option; // names its file or, without takes_path, turns it on;
                        // nullptr: on whenever standard output is free
    const char *help;
    bool takes_path;      // "-" for standard output; else a flag, on standard output
    const char *modifier; // a flag that changes what it writes; nullptr: none
    const char *modifier_help;
    const char *setting; // an option of its own that takes a value, only beside its
                         // option; nullptr: none
    const char *setting_help;
    const char *commands; // the commands that take it, separated by spaces
    bool lot_file;        // a row a dump: the command's own text is then the summary
    bool needs_total;     // begins knowing how many inputs the run has
    const char *place;    // its file's kind ("page"), whose place is checked before
                          // the run; nullptr: the file is opened as the run begins
    std::unique_ptr<sink_writer> (*begin)(const sink_start &start);
};

} // namespace sweep

#endif
