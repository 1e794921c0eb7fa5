// One input judged where it is judged: the dump read, the library put back in its
// fresh state (unless in sequence) and run, the run judged and checked against the
// limits, each sink's share made, the dump counted. Every process of a run has one
// (--jobs: sweep/jobs.h); how a dump is run is the runner's alone (run/runner.h).
#ifndef ZORBEL_OTP_SWEEP_JUDGING_H
#define ZORBEL_OTP_SWEEP_JUDGING_H

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "files/dump_file.h"
#include "lot/summary.h"
#include "run/judge.h"
#include "run/library.h"
#include "run/runner.h"
#include "sweep/rendered.h"
#include "sweep/request.h"

namespace sweep {

// An input as it is judged.
struct input {
    std::string_view path;
    std::string_view error; // why it cannot be used, as the walk found; empty: a file to read
    bool found_in_walk = false;
};

class dump_judging {
  public:
    // Loads the library (or starts the emulated host of a 32-bit ARM build);
    // cli::library_error carries the loader's message, or what the ARM run needs. The
    // writers make the shares, in their order.
    dump_judging(const request &r, const std::string &library, int device_root_fd,
                 const std::vector<std::unique_ptr<sink_writer>> &writers);
    // The tool's own build judges, loaded into this process (so a fork copies it).
    bool own_build() const;
    // Input index, read, run, judged and made into its shares; counted in totals().
    void take(size_t index, const input &in, rendered_dump &out);
    lot::summary &totals() { return totals_; }

  private:
    void render(const lot::entry &e, rendered_dump &out);

    const request &request_;
    const std::vector<std::unique_ptr<sink_writer>> &writers_;
    bool keep_log_ = false; // a writer needs the log lines' texts
    std::unique_ptr<run::runner> runner_;
    run::judge judge_;
    run::result run_;
    std::string path_;      // the input's path, its room taken again for each dump
    files::dump_file dump_; // its buffers taken again for each dump
    lot::summary totals_;
};

} // namespace sweep

#endif
