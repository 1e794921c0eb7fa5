// check's own text on standard output: one line a module, "path: pass" or "path: fail: "
// and what failed; then the lot's summary and what was written. With a lot's files the
// text is the summary alone.
#include <string>

#include "files/output.h"
#include "files/path_text.h"
#include "lot/verdict.h"
#include "sinks/sinks.h"
#include "sweep/request.h"

namespace sinks {
namespace {

class verdict_lines_writer final : public sweep::sink_writer {
  public:
    explicit verdict_lines_writer(bool lines) : lines_(lines) {}

    bool takes_dumps() const override { return lines_; }
    void render(const lot::entry &e, sweep::share &out) override
    {
        if (lines_ && e.judged != nullptr) {
            const std::string why = lot::failure_reasons(e, true);
            out.text.text = files::shown_name(std::string(e.path)) +
                            (why.empty() ? ": pass\n" : ": fail: " + why + "\n");
        }
    }
    void take(const sweep::placed_dump &p) override { files::print(p.text); }
    void close(const sweep::outcome &o, std::string &told) override
    {
        files::print(o.totals.to_text());
        files::print(told);
    }

  private:
    bool lines_; // a line a module; else the lot's files hold the modules
};

} // namespace

std::unique_ptr<sweep::sink_writer> begin_verdict_lines(const sweep::sink_start &s)
{
    return std::make_unique<verdict_lines_writer>(!s.lot_files);
}

} // namespace sinks
