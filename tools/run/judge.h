// Judging a run: the block verdicts from which of its formats the library logged, the
// checksums by the tool's own sums, the status from what it published, the meshes'
// figures. Judging writes nothing.
#ifndef ZORBEL_OTP_RUN_JUDGE_H
#define ZORBEL_OTP_RUN_JUDGE_H

#include <array>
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
    // or nothing. The library logs the same few formats on every run, string literals
    // at the same addresses, so each pointer is looked at once and found again by its
    // address in a table of KNOWN_FORMATS slots (open addressing, the next free slot
    // after its hash); once the table is three quarters full, a new format is looked
    // at each time.
    int classify(const char *format);
    static int classify_text(const char *format);
    struct known_format {
        const char *format = nullptr; // nullptr: a free slot
        int kind = 0;
    };
    static constexpr size_t KNOWN_FORMATS = 256;
    std::array<known_format, KNOWN_FORMATS> known_{};
    size_t known_count_ = 0;
    // The last run's formats and what they came to: a run that logs the very same
    // formats in the same order comes to the same.
    std::vector<const char *> last_formats_;
    std::array<hostemu::block_verdict, hostemu::BLOCK_COUNT> last_verdicts_{};
    bool last_short_image_ = false;
};

} // namespace run

#endif
