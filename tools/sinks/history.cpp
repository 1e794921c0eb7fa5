// --history: every judged module of the run kept in a history (an SQLite file, or a
// PostgreSQL server's postgresql:// address), with the run's facts, in one transaction
// committed when the run is done; --station names where the run is made. A module's row
// is made where it is judged (its file's SHA-256 with it), handed over as bytes, and
// written in the order of the inputs.
#include <optional>
#include <string>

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

// A history is a file or a server, never standard output. (That it is no input and no
// other output of the run the sweep has told before any sink begins.)
void refuse_standard_output(const sweep::sink_start &s)
{
    if (files::is_standard_output(s.choice.path)) {
        throw cli::input_error("--history keeps the run in a file or on a server, not on "
                               "standard output");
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
        refuse_standard_output(s);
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
