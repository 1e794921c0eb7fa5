// inspect's own text on standard output: each dump's report (after its log lines, with
// --log), a blank line after each when there are several; then what was written and the
// lot's summary. With a lot's files the text is the summary alone.
#include <string>

#include "files/output.h"
#include "report/text.h"
#include "sinks/sinks.h"
#include "sweep/request.h"

namespace sinks {
namespace {

class reports_writer final : public sweep::sink_writer {
  public:
    reports_writer(bool reports, bool log) : reports_(reports), log_(log) {}

    bool needs_log() const override { return reports_ && log_; }
    bool takes_dumps() const override { return reports_; }
    void render(const lot::entry &e, sweep::share &out) override
    {
        if (reports_ && e.judged != nullptr) {
            out.text.text = log_ ? report::log_lines(*e.judged) : std::string();
            out.text.append(report::text_report_piece(*e.judged));
        }
    }
    void take(const sweep::placed_dump &p) override
    {
        if (reports_ && p.device != nullptr) {
            files::print(p.text);
            files::print(p.several ? "\n" : "");
        }
    }
    void close(const sweep::outcome &o, std::string &told) override
    {
        files::print(told);
        if (!reports_ || o.inputs > 1) {
            files::print(o.totals.to_text());
        }
    }

  private:
    bool reports_; // a report a dump; else the lot's files hold the dumps
    bool log_;
};

} // namespace

std::unique_ptr<sweep::sink_writer> begin_reports(const sweep::sink_start &s)
{
    return std::make_unique<reports_writer>(!s.lot_files, s.choice.modified);
}

} // namespace sinks
