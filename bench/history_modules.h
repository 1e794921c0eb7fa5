// Modules for the history's benchmarks: variations of the builder's valid image, each run
// through the library and judged as the reference layout judges it, as the recorder takes
// a check's judged dump.
#ifndef ZORBEL_BENCH_HISTORY_MODULES_H
#define ZORBEL_BENCH_HISTORY_MODULES_H

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "files/dump_file.h"
#include "lot/entry.h"
#include "loader.h"
#include "run/judged.h"
#include "run/library.h"

namespace bench {

struct judged_template {
    files::dump_file dump;
    run::result result;
    run::judged_dump judged;
    std::optional<lot::limits_outcome> limits;

    lot::entry entry() const { return {dump.path, {}, &judged, limits ? &*limits : nullptr}; }
};

// The dump's bytes run through lib from its fresh state and judged by the reference
// layout; with limits, a stroke beyond the sample limits' 600 breaks their rule.
void judge(hostemu::loaded_library &lib, const std::vector<uint8_t> &bytes, bool limits,
           judged_template &t);
// The valid image with white balance, AF codes, module and lens ids and a production
// date over 40 weeks drawn at random; one in 30 with a corrupt AF block.
std::vector<uint8_t> varied_image(std::mt19937_64 &rng);

} // namespace bench

#endif
