// inspect's page of a few dumps: each dump's blocks and report beside the heatmaps of
// its meshes, in one page that needs nothing but itself. It keeps each dump's report
// and maps, not its run.
#ifndef ZORBEL_OTP_REPORT_PAGE_H
#define ZORBEL_OTP_REPORT_PAGE_H

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "run/judged.h"

namespace report {

class dumps_page {
  public:
    // A dump's share of the page, made where it is judged: its heading and blocks, and
    // its maps; its report as text_report_piece gives it for a page, apart.
    static std::string point(const run::judged_dump &d);
    // The dumps in order: each share with its report, the device's state put in.
    void add(std::string_view point, const std::string &report_html);
    std::string html() const;

  private:
    std::string sections_;
    size_t count_ = 0;
    std::vector<std::string> maps_; // each dump's, as JSON text
};

} // namespace report

#endif
