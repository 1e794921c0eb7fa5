// check --html, and inspect's for a lot of more than PAGE_DUMPS_MAX dumps: the lot's
// page, its distributions with the limits drawn (if any) and its failing modules.
#include <optional>
#include <string>

#include "files/output.h"
#include "files/path_text.h"
#include "lot/page.h"
#include "sinks/sinks.h"
#include "sweep/request.h"

namespace sinks {
namespace {

class lot_page_writer final : public sweep::sink_writer {
  public:
    lot_page_writer(const sweep::sink_start &s, const lot::limit_set *limits)
        : path_(s.choice.path), page_(s.total, limits), grouping_(s.grouping)
    {
    }

    void render(const lot::entry &e, sweep::share &out) override
    {
        out.data = lot::lot_page::point(e, grouping_, mapped_);
    }
    void take(const sweep::placed_dump &p) override { page_.add(p.data); }
    void close(const sweep::outcome &o, std::string &told) override
    {
        file_.emplace(path_);
        file_->write(page_.html(o.totals.to_text()));
        file_->finish();
        told += "HTML page: " + files::shown_name(path_) + "\n";
    }
    void commit() override
    {
        if (file_) {
            file_->commit();
        }
    }

  private:
    std::string path_;
    std::optional<files::output_file> file_; // written at the close, put in place after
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
