// One input of a lot judged and made into its texts, where it is judged: the dump read,
// the library put back in its fresh state (unless in sequence) and run, the run judged
// and checked against the limits, the CSV row, the JSON line and the command's own text
// made, the dump counted. Every process of a lot has one (--jobs: lot/jobs.h); how a dump
// is run is the runner's alone (run/runner.h: the fresh state, one run).
#ifndef ZORBEL_OTP_LOT_JUDGING_H
#define ZORBEL_OTP_LOT_JUDGING_H

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "files/dump_file.h"
#include "lot/entry.h"
#include "lot/inputs.h"
#include "lot/limits.h"
#include "lot/rendered.h"
#include "lot/summary.h"
#include "run/judge.h"
#include "run/library.h"
#include "run/runner.h"

namespace lot {

// What a command makes of each dump besides the lot's files; called where the dump is
// judged, in whichever process that is. Either may be empty.
struct dump_renderer {
    // Its text for standard output: a report, a line, an element of a document.
    std::function<void(const entry &e, report::piece &text)> text;
    // Its page's share of the dump (rendered_dump::page_point, ::page_text).
    std::function<void(const entry &e, rendered_dump &out)> page;
};

struct judging_settings {
    std::string library;  // the path to load
    std::string arm_host; // the ARM host program for a 32-bit ARM library; empty: beside it
    std::filesystem::path device_root;
    bool sequence = false;
    bool keep_log = false; // the lines' texts are needed
    const limit_set *limits = nullptr;
    bool csv = false;
    bool jsonl = false;
    bool jsonl_full = false; // with the log and every cell
};

class dump_judging {
  public:
    // Loads the library (or starts the emulated host of a 32-bit ARM build);
    // cli::input_error carries the loader's message, or what the ARM run needs.
    dump_judging(const judging_settings &settings, const input_list &inputs,
                 const dump_renderer &render);
    // The tool's own build judges, loaded into this process (so a fork copies it).
    bool own_build() const;
    // Input i, read, run, judged and made into its texts; counted in totals().
    void take(size_t i, rendered_dump &out);
    summary &totals() { return totals_; }

  private:
    void take_input_error(const entry &e, rendered_dump &out);

    judging_settings settings_;
    const input_list &inputs_;
    const dump_renderer &render_;
    std::unique_ptr<run::runner> runner_;
    run::judge judge_;
    run::result run_;
    std::string path_;      // the input's path, its room taken again for each dump
    files::dump_file dump_; // its buffers taken again for each dump
    summary totals_;
};

} // namespace lot

#endif
