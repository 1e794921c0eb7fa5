// Judging a run: the block verdicts from which of its formats the library logged, the
// checksums by the tool's own sums, the status from what it published, the meshes'
// figures. Judging writes nothing.
#ifndef ZORBEL_OTP_RUN_JUDGE_H
#define ZORBEL_OTP_RUN_JUDGE_H

#include <array>
#include <memory>
#include <unordered_map>
#include <vector>

#include "files/dump_file.h"
#include "run/judged.h"
#include "run/library.h"

namespace run {

class judge {
  public:
    // The record points into dump and r, which must outlive it.
    judged_dump judge_run(const files::dump_file &dump, const result &r);

  private:
    // What a format stands for: a block's empty or corrupt line, the short-image line,
    // or nothing. The library logs the same few formats on every run, so each pointer
    // is looked at once.
    int classify(const char *format);
    std::unordered_map<const char *, int> known_;
    // The last run's formats and what they came to: a run that logs the very same
    // formats in the same order comes to the same.
    std::vector<const char *> last_formats_;
    std::array<hostemu::block_verdict, hostemu::BLOCK_COUNT> last_verdicts_{};
    bool last_short_image_ = false;
    // Room for the cells of the meshes whose figures are taken together.
    std::unique_ptr<hostemu::mesh_lanes> lanes_ = std::make_unique<hostemu::mesh_lanes>();
};

} // namespace run

#endif
