// inspect's page of a few dumps: each dump's blocks and report beside the heatmaps of
// its meshes, in one page that needs nothing but itself. It keeps each dump's report
// and maps, not its run.
#ifndef ZORBEL_OTP_REPORT_PAGE_H
#define ZORBEL_OTP_REPORT_PAGE_H

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "run/judged.h"

namespace report {

class dumps_page {
  public:
    void add(const run::judged_dump &d);
    std::string html() const;

  private:
    std::string sections_;
    size_t count_ = 0;
    std::vector<std::string> maps_; // each dump's, as JSON text
};

} // namespace report

#endif
