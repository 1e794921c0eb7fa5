// inspect --html: a page of a few dumps, each with its blocks, its report and its
// heatmaps; a larger lot gets the lot's page.
#include <string>

#include "lot/page.h"
#include "report/page.h"
#include "report/text.h"
#include "sinks/page_file.h"
#include "sinks/sinks.h"
#include "sweep/request.h"

namespace sinks {
namespace {

class dumps_page_writer final : public sweep::sink_writer {
  public:
    explicit dumps_page_writer(const std::string &path) : page_file_(path) {}

    void render(const lot::entry &e, sweep::share &out) override
    {
        if (e.judged != nullptr) {
            out.data = report::dumps_page::point(*e.judged);
            out.text = report::text_report_piece(*e.judged, report::device_part::report_lines_html);
        }
    }
    void take(const sweep::placed_dump &p) override
    {
        if (p.device != nullptr) {
            page_.add(p.data, std::string(p.text));
        }
    }
    void close(const sweep::outcome & /*o*/, std::string &told) override
    {
        page_file_.write(page_.html(), told);
    }
    void commit() override { page_file_.commit(); }

  private:
    page_file page_file_;
    report::dumps_page page_;
};

} // namespace

std::unique_ptr<sweep::sink_writer> begin_inspect_page(const sweep::sink_start &s)
{
    if (s.total > lot::PAGE_DUMPS_MAX) {
        return begin_lot_page_with(s, nullptr);
    }
    return std::make_unique<dumps_page_writer>(s.choice.path);
}

} // namespace sinks
