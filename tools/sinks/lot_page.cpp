// check --html, and inspect's for a lot of more than PAGE_DUMPS_MAX dumps: the lot's
// page, its distributions with the limits drawn (if any) and its failing modules.
#include <string>

#include "lot/page.h"
#include "sinks/page_file.h"
#include "sinks/sinks.h"
#include "sweep/request.h"

namespace sinks {
namespace {

class lot_page_writer final : public sweep::sink_writer {
  public:
    lot_page_writer(const sweep::sink_start &s, const lot::limit_set *limits)
        : page_file_(s.choice.path), page_(s.total, limits), grouping_(s.grouping)
    {
    }

    void render(const lot::entry &e, sweep::share &out) override
    {
        out.data = lot::lot_page::point(e, grouping_, mapped_);
    }
    void take(const sweep::placed_dump &p) override { page_.add(p.data); }
    void close(const sweep::outcome &o, std::string &told) override
    {
        page_file_.write(page_.html(o.totals.to_text()), told);
    }
    void commit() override { page_file_.commit(); }

  private:
    page_file page_file_;
    lot::lot_page page_;
    lot::page_grouping grouping_;
    lot::map_counts mapped_; // failing modules whose maps this process put in points
};

} // namespace

std::unique_ptr<sweep::sink_writer> begin_lot_page_with(const sweep::sink_start &s,
                                                        const lot::limit_set *limits)
{
    return std::make_unique<lot_page_writer>(s, limits);
}

std::unique_ptr<sweep::sink_writer> begin_lot_page(const sweep::sink_start &s)
{
    return begin_lot_page_with(s, s.run.limits);
}

} // namespace sinks
