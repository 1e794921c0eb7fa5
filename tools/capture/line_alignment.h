// Two lists of lines aligned by their longest common subsequence: the lines both have,
// in order, and between them the lines only one side has. Within such a gap, lines of
// the two sides with the same key (for the library's lines, the name they were logged
// under) pair up as changed lines, again by the longest common subsequence of keys.
#ifndef ZORBEL_OTP_CAPTURE_LINE_ALIGNMENT_H
#define ZORBEL_OTP_CAPTURE_LINE_ALIGNMENT_H

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace capture {

enum class alignment_kind {
    same,    // the line on both sides
    changed, // a device line in place of a workstation line with the same key
    extra,   // a device line the workstation does not have
    missing, // a workstation line the device does not have
};

// device and workstation are indices into the two lists. The side a line is not on
// gives its position there instead: how many of that side's lines come before it.
struct aligned_line {
    alignment_kind kind;
    size_t device;
    size_t workstation;
};

// Every line of both lists once, in order; the keys are one per line. A list with one
// line fewer in its middle gives exactly one missing line; between two paired lines, the
// device's extra lines come before the workstation's missing ones. Memory grows with
// the lists' lengths, time with their product.
std::vector<aligned_line> align_lines(std::span<const std::string> device,
                                      std::span<const std::string> workstation,
                                      std::span<const std::string> device_keys,
                                      std::span<const std::string> workstation_keys);

} // namespace capture

#endif
