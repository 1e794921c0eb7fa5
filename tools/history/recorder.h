// Keeping a run in the history: the run's facts, then each judged module as it comes
// (its path, size and digest, its verdicts, mask and status, every value column, the
// rules it broke), all in one transaction that is committed only when the run ends.
// A run that is abandoned, or whose process is killed on the way, leaves nothing.
#ifndef ZORBEL_OTP_HISTORY_RECORDER_H
#define ZORBEL_OTP_HISTORY_RECORDER_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/digest.h"
#include "history/schema.h"
#include "run/judged.h"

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

class recorder {
  public:
    // Begins the run's transaction (waiting for another writer of an SQLite file to end
    // its own) and writes the run's facts.
    recorder(history_db &db, const run_facts &facts);
    // Abandons a run neither finished nor abandoned.
    ~recorder();
    recorder(const recorder &) = delete;
    recorder &operator=(const recorder &) = delete;

    // One module, in the order of the run's inputs; checked_us: when it was judged.
    void add(const run::judged_dump &d, std::string_view path, uintmax_t size, const digest &sha256,
             int64_t checked_us);
    // Writes the run's end and commits: the run is kept whole.
    void finish(int64_t ended_us);
    // Gives the run up: nothing of it is kept.
    void abandon();

    int64_t run_id() const { return run_id_; }
    size_t modules() const { return ordinal_; }

  private:
    history_db &db_;
    std::vector<const value_column *> columns_; // the values written, in the insert's order
    statement_id module_insert_ = 0;
    statement_id rule_insert_ = 0;
    int64_t run_id_ = 0;
    size_t ordinal_ = 0;
    bool open_ = false;
    std::vector<cell> cells_;        // one module's, kept from one module to the next
    std::vector<std::string> texts_; // the texts the cells point at
};

} // namespace history

#endif
