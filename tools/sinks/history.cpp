// --history: every judged module of the run kept in a history (an SQLite file, or a
// PostgreSQL server's postgresql:// address), with the run's facts, in one transaction
// committed when the run is done; --station names where the run is made. A module's row
// is made where it is judged (its file's SHA-256 with it), handed over as bytes, and
// written in the order of the inputs.
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include <sys/stat.h>

#include "cli/errors.h"
#include "files/output.h"
#include "files/path_text.h"
#include "history/digest.h"
#include "history/recorder.h"
#include "history/schema.h"
#include "history/store.h"
#include "sinks/sinks.h"
#include "sweep/request.h"

namespace sinks {
namespace {

namespace fs = std::filesystem;

// A file's device and inode; nullopt where there is none.
std::optional<std::pair<dev_t, ino_t>> identity_of(const std::string &path)
{
    struct stat st {};
    if (path.empty() || files::is_standard_output(path) || stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return std::pair{st.st_dev, st.st_ino};
}

// The same file: the same device and inode where both are there, else the same path.
bool same_place(const std::string &a, const std::string &b)
{
    const auto x = identity_of(a);
    const auto y = identity_of(b);
    if (x && y) {
        return *x == *y;
    }
    std::error_code ignored;
    return !x && !y && fs::weakly_canonical(a, ignored) == fs::weakly_canonical(b, ignored);
}

// A history file that the run also reads as an input, or writes as another of its
// outputs, is refused before anything is written.
void refuse_a_place_taken(const sweep::sink_start &s)
{
    const std::string &history = s.choice.path;
    if (files::is_standard_output(history)) {
        throw cli::input_error("--history keeps the run in a file or on a server, not on "
                               "standard output");
    }
    if (history::is_server_address(history)) {
        return;
    }
    const std::string name = files::shown_name(history);
    for (const std::string &input : s.run.options.inputs) {
        if (input != "-" && same_place(input, history)) {
            throw cli::input_error(name + ": the history is an input of this run as well");
        }
    }
    for (const sweep::sink_choice &c : s.run.sinks) {
        if (&c != &s.choice && !c.path.empty() && same_place(c.path, history)) {
            throw cli::input_error(name + ": the history is the run's " + c.row->option +
                                   " as well");
        }
    }
    if (!s.run.options.export_to.empty() && same_place(s.run.options.export_to, history)) {
        throw cli::input_error(name + ": the history is the run's --export as well");
    }
}

// A dump's file is known by the digest of its bytes: those held, or where the file went
// on past them and can be read again (a regular file), all of its bytes.
history::digest digest_of_dump(const files::dump_file &dump)
{
    if (dump.bytes_ignored && dump.file_size) {
        return history::digest_of_file(dump.path);
    }
    return history::digest_of(dump.bytes);
}

class history_writer final : public sweep::sink_writer {
  public:
    explicit history_writer(const sweep::sink_start &s)
        : name_(history::is_server_address(s.choice.path) ? history::masked_address(s.choice.path)
                                                          : files::shown_name(s.choice.path))
    {
        refuse_a_place_taken(s);
        history::run_facts facts;
        facts.command = s.run.command;
        facts.station = s.choice.setting;
        facts.host = history::host_name();
        facts.tool_version = ZORBEL_OTP_VERSION;
        facts.library_path = s.library;
        try {
            facts.library_build_id = history::library_build_id(s.library);
        } catch (const cli::input_error &) {
            // a library that cannot be read is the loader's to name, as the run goes on
        }
        if (s.run.limits != nullptr) {
            facts.limits = history::limits_facts{s.run.limits->path, s.run.limits->text};
        }
        facts.started_us = history::now_us();
        db_ = history::open_to_write(s.choice.path);
        recorder_.emplace(db_, facts);
    }

    void render(const lot::entry &e, sweep::share &out) override
    {
        if (e.judged == nullptr) {
            return; // an input that could not be read is no module
        }
        const files::dump_file &dump = *e.judged->dump;
        history::fill_row(row_, e, dump.size(), digest_of_dump(dump), history::now_us());
        history::append_row(out.data, row_);
    }

    // A history that fails while the run goes on is an output that could not be written:
    // the run stops, and keeps nothing of itself there.
    void take(const sweep::placed_dump &p) override
    {
        if (p.data.empty()) {
            return;
        }
        history::read_row(p.data, row_);
        try {
            recorder_->add(row_);
        } catch (const files::write_error &) {
            throw;
        } catch (const cli::input_error &e) {
            throw files::write_error(e.what());
        }
    }

    void close(const sweep::outcome &o, std::string &told) override
    {
        (void)o;
        const size_t modules = recorder_->modules();
        recorder_->finish(history::now_us());
        told += "History: " + name_ + ", run " + std::to_string(recorder_->run_id()) + " of " +
                std::to_string(modules) + (modules == 1 ? " module\n" : " modules\n");
    }

  private:
    std::string name_;
    history::history_db db_;
    std::optional<history::recorder> recorder_; // abandons the run unless it is closed
    history::module_row row_;                   // the one being made or taken, its buffers kept
};

} // namespace

std::unique_ptr<sweep::sink_writer> begin_history(const sweep::sink_start &s)
{
    return std::make_unique<history_writer>(s);
}

} // namespace sinks
