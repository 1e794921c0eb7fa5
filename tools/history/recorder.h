// Keeping a run in the history: the run's facts, then each judged module as it comes
// (its path, size and digest, its verdicts, mask and status, every value column, the
// rules it broke), all in one transaction that is committed only when the run ends.
// A run that is abandoned, or whose process is killed on the way, leaves nothing.
//
// A module's row is made from its judged dump where the dump is judged (a worker of
// the run, maybe), travels as bytes, and is written where the run is kept, in the order
// of the inputs.
#ifndef ZORBEL_OTP_HISTORY_RECORDER_H
#define ZORBEL_OTP_HISTORY_RECORDER_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/digest.h"
#include "history/schema.h"
#include "lot/entry.h"

namespace history {

struct limits_facts {
    std::string path;
    std::string text; // the file's bytes, as the run read them
};

// What a run is, apart from its modules.
struct run_facts {
    std::string command; // "check", "inspect"
    std::string station; // --station; empty when not given
    std::string host;    // the workstation's name
    std::string tool_version;
    std::string library_path;
    std::string library_build_id; // library_build_id()
    std::optional<limits_facts> limits;
    int64_t started_us = 0; // microseconds since 1970-01-01 00:00 UTC
};

// Microseconds since 1970-01-01 00:00 UTC, now.
int64_t now_us();
// The workstation's host name.
std::string host_name();

// A rule a module broke, as the history keeps it.
struct kept_rule {
    std::string rule;
    std::string value;
    std::optional<double> number; // the value, where it is one number
    std::string allowed;
};

// A module as the history keeps it; texts as the history holds them (files::path_text).
struct module_row {
    int64_t checked_us = 0;
    std::string path;
    std::string folder;
    int64_t size = 0;
    std::string sha256; // 64 hex digits
    std::optional<std::string> published;
    std::optional<int64_t> error_mask;
    bool passed = false;
    std::vector<stored_value> values; // of each of value_columns(), in its order
    std::vector<kept_rule> broken;
};

// The row of a judged dump (the entry's, with what its limits check found), into out (its
// buffers taken again); size: of the file; checked_us: when it was judged.
void fill_row(module_row &out, const lot::entry &e, uintmax_t size, const digest &sha256,
              int64_t checked_us);
// The row as bytes, appended to out, and back: what a worker hands over.
void append_row(std::string &out, const module_row &r);
// std::logic_error for bytes that append_row did not write.
void read_row(std::string_view bytes, module_row &out);

class recorder {
  public:
    // Begins the run's transaction (waiting for another writer of an SQLite file to end
    // its own) and writes the run's facts.
    recorder(history_db &db, const run_facts &facts);
    // Abandons a run neither finished nor abandoned.
    ~recorder();
    recorder(const recorder &) = delete;
    recorder &operator=(const recorder &) = delete;

    // One module, in the order of the run's inputs.
    void add(const module_row &r);
    void add(const lot::entry &e, uintmax_t size, const digest &sha256, int64_t checked_us);
    // Writes the run's end and commits: the run is kept whole.
    void finish(int64_t ended_us);
    // Gives the run up: nothing of it is kept.
    void abandon();

    int64_t run_id() const { return run_id_; }
    size_t modules() const { return ordinal_; }

  private:
    history_db &db_;
    std::vector<size_t> columns_; // the places in value_columns() of the values written
    statement_id module_insert_ = 0;
    statement_id rule_insert_ = 0;
    int64_t run_id_ = 0;
    size_t ordinal_ = 0;
    bool open_ = false;
    module_row row_;          // of add(entry, ...), its buffers kept from one module to the next
    std::vector<cell> cells_; // one module's, kept likewise
};

} // namespace history

#endif
