// What the history's tests write and read: modules judged as the recorder takes them
// (the image run through the loaded library, each block's verdict and the published
// status by the reference layout's own checksums, the meshes' figures), images with
// the values a test chooses, and the histories it opens: a file in a folder of its own,
// or a schema of its own on the test server that ZORBEL_TEST_POSTGRESQL names.
#ifndef ZORBEL_HISTORY_FIXTURE_H
#define ZORBEL_HISTORY_FIXTURE_H

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "eeprom_image.h"
#include "history/digest.h"
#include "loader.h"
#include "lot/entry.h"
#include "run/judged.h"
#include "run/library.h"

namespace history_fixture {

// A module judged from a dump's bytes, as a sweep hands it to the recorder.
class judged_module {
  public:
    judged_module(hostemu::loaded_library &lib, std::vector<uint8_t> bytes, std::string path);
    judged_module(const judged_module &) = delete;
    judged_module &operator=(const judged_module &) = delete;
    ~judged_module() = default;

    // Adds a broken rule to the module's limits outcome (the limits then count as checked).
    void break_rule(const std::string &rule, const std::string &value, const std::string &allowed);
    // The limits checked and kept.
    void keep_limits();

    const run::judged_dump &judged() const { return judged_; }
    // As a run's sinks see it: the dump with what its limits check found.
    lot::entry entry() const;
    const std::string &path() const { return dump_.path; }
    uintmax_t size() const { return dump_.size(); }
    const history::digest &sha256() const { return sha256_; }

  private:
    files::dump_file dump_;
    run::result result_;
    run::judged_dump judged_;
    std::optional<lot::limits_outcome> limits_;
    history::digest sha256_{};
    std::deque<std::string> allowed_; // what the broken rules' allowed texts point at
};

// The valid image with the values a test sets; each left out stays as the builder has
// it. Checksums fixed afterwards.
struct module_values {
    std::optional<uint16_t> af_infinity{};
    std::optional<uint16_t> af_macro{};
    std::optional<uint16_t> wb_r_gr{}; // stored words: ratio x 1023
    std::optional<uint16_t> wb_golden_r_gr{};
    std::optional<uint8_t> module_id{};
    std::optional<uint8_t> lens_id{};
    std::optional<uint8_t> year{}; // since 2000
    std::optional<uint8_t> month{};
    std::optional<uint8_t> day{};
    bool corrupt_af = false; // the AF checksum off by one
};
std::vector<uint8_t> image_with(const module_values &v);

// Writes bytes to path, folders made.
void write_bytes(const std::string &path, const std::vector<uint8_t> &bytes);

// A history a test works on, removed (file) or dropped (schema) at its end.
class test_history {
  public:
    // postgresql: a schema of the test server; skipped by the caller when there is none.
    explicit test_history(bool postgresql, const std::string &name = "history");
    ~test_history();
    test_history(const test_history &) = delete;
    test_history &operator=(const test_history &) = delete;

    // What the tool and the recorder take: the file's path, or the server's address
    // with the schema as the search path.
    const std::string &target() const { return target_; }
    const std::string &folder() const { return folder_; }
    bool postgresql() const { return postgresql_; }

    // The test server's address; empty when none is given.
    static std::string server();
    // One integer the database answers; for the tests' own looks at the tables.
    int64_t count(const std::string &sql) const;
    // The first column of each row of a query of the test's own: as text (NULL as
    // "NULL"), or as numbers.
    std::vector<std::string> texts(const std::string &sql) const;
    std::vector<double> numbers(const std::string &sql) const;
    // Statements of the test's own, run as they are.
    void execute(const std::string &sql) const;

  private:
    bool postgresql_;
    std::string folder_;
    std::string schema_;
    std::string target_;
};

// The library this build made, loaded once for the test program.
hostemu::loaded_library &library();

// The exit status of a child process once it ends, or 128 + the signal that ended it.
int exit_status_of(pid_t pid);

} // namespace history_fixture

#endif
