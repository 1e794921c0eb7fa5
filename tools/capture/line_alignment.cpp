// The longest common subsequence by the classic table of suffix lengths, then one walk
// from the start that takes every common line it can; the same again on the keys of
// each gap.
#include "capture/line_alignment.h"

#include <algorithm>
#include <cstdint>

namespace capture {
namespace {

// One step of a walk: a line of both sides (matched) or of one side only.
enum class step_kind { matched, first_only, second_only };
struct walk_step {
    step_kind kind;
    size_t first;  // index into the first list
    size_t second; // index into the second list
};

// The walk through a and b along a longest common subsequence; with both lines on
// offer, the first list's line goes first. Indices are offset by a_first / b_first.
std::vector<walk_step> walk(std::span<const std::string> a, std::span<const std::string> b,
                            size_t a_first, size_t b_first)
{
    const size_t n = a.size();
    const size_t m = b.size();
    const size_t row = m + 1;
    // common[i * row + j]: the length of the longest common subsequence of a[i..], b[j..].
    std::vector<uint32_t> common((n + 1) * row, 0);
    for (size_t i = n; i-- > 0;) {
        for (size_t j = m; j-- > 0;) {
            common[i * row + j] =
                a[i] == b[j] ? common[(i + 1) * row + j + 1] + 1
                             : std::max(common[(i + 1) * row + j], common[i * row + j + 1]);
        }
    }
    std::vector<walk_step> steps;
    steps.reserve(std::max(n, m));
    size_t i = 0;
    size_t j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && a[i] == b[j]) {
            steps.push_back({step_kind::matched, a_first + i++, b_first + j++});
        } else if (j == m || (i < n && common[(i + 1) * row + j] >= common[i * row + j + 1])) {
            steps.push_back({step_kind::first_only, a_first + i++, b_first + j});
        } else {
            steps.push_back({step_kind::second_only, a_first + i, b_first + j++});
        }
    }
    return steps;
}

// The lines of both sides between two common lines: device[d_first, d_end) against
// workstation[w_first, w_end), paired where their keys match.
void add_gap(std::vector<aligned_line> &out, std::span<const std::string> device_keys,
             std::span<const std::string> workstation_keys, size_t d_first, size_t d_end,
             size_t w_first, size_t w_end)
{
    const std::vector<walk_step> steps =
        walk(device_keys.subspan(d_first, d_end - d_first),
             workstation_keys.subspan(w_first, w_end - w_first), d_first, w_first);
    for (const walk_step &s : steps) {
        const alignment_kind kind = s.kind == step_kind::matched      ? alignment_kind::changed
                                    : s.kind == step_kind::first_only ? alignment_kind::extra
                                                                      : alignment_kind::missing;
        out.push_back({kind, s.first, s.second});
    }
}

} // namespace

std::vector<aligned_line> align_lines(std::span<const std::string> device,
                                      std::span<const std::string> workstation,
                                      std::span<const std::string> device_keys,
                                      std::span<const std::string> workstation_keys)
{
    std::vector<aligned_line> out;
    size_t d_gap = 0; // where the current gap starts on each side
    size_t w_gap = 0;
    for (const walk_step &s : walk(device, workstation, 0, 0)) {
        if (s.kind != step_kind::matched) {
            continue;
        }
        add_gap(out, device_keys, workstation_keys, d_gap, s.first, w_gap, s.second);
        out.push_back({alignment_kind::same, s.first, s.second});
        d_gap = s.first + 1;
        w_gap = s.second + 1;
    }
    add_gap(out, device_keys, workstation_keys, d_gap, device.size(), w_gap, workstation.size());
    return out;
}

} // namespace capture
