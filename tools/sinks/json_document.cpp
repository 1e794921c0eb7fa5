// inspect --json: one document for all the dumps on standard output, each run written
// out as it is taken; the input errors, the summary and the exit status at the end.
#include <string>

#include "files/output.h"
#include "report/json.h"
#include "sinks/sinks.h"
#include "sweep/request.h"

namespace sinks {
namespace {

class json_document_writer final : public sweep::sink_writer {
  public:
    explicit json_document_writer(const sweep::sink_start &s)
        : document_(files::standard_output(), s.library, s.root.path().string(), s.root.temporary(),
                    s.run.options.sequence)
    {
    }

    bool needs_log() const override { return true; }
    void render(const lot::entry &e, sweep::share &out) override
    {
        if (e.judged != nullptr) {
            out.text = report::run_json_element(*e.judged, report::FULL_DETAIL);
        }
    }
    void take(const sweep::placed_dump &p) override
    {
        if (p.device == nullptr) {
            document_.add_input_error(
                report::input_error_json(p.inputs.path(p.index), p.input_error));
        } else {
            document_.add_run(std::string(p.text));
        }
    }
    void close(const sweep::outcome &o, std::string & /*told*/) override
    {
        document_.finish(o.totals.to_json(), o.exit_status);
    }

  private:
    report::inspect_document document_;
};

} // namespace

std::unique_ptr<sweep::sink_writer> begin_json_document(const sweep::sink_start &s)
{
    return std::make_unique<json_document_writer>(s);
}

} // namespace sinks
