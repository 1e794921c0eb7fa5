// Shared by the fuzz target, its replay program and the seed writer: the input
// format's special counts and the entry points of one run.
#ifndef ZORBEL_FUZZ_FORMAT_H
#define ZORBEL_FUZZ_FORMAT_H

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Counts that stand for the host's slips rather than for a number of bytes.
constexpr int16_t NULL_RECORD_COUNT = INT16_MIN;     // no record at all
constexpr int16_t NULL_BUFFER_COUNT = INT16_MIN + 1; // a record without an image

// Quiets the log, points the dual-camera export at a temporary folder, and takes the
// module table's bytes for later comparison.
void start();
// One input through the format operation, the items query and the lens-shading
// operation; traps when an invariant breaks.
void run_input(const uint8_t *data, size_t size);

// Opens of the device's camera folder go to a fresh temporary folder from here on;
// the folder is removed at exit.
void redirect_camera_dir_to_temp();

} // namespace fuzz

#endif
