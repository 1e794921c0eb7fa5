// The longest common subsequence in linear space (Hirschberg's division: the lengths of
// one half's rows, never the whole table), so that a run of any length is aligned with
// memory in proportion to the two lists; the same again on the keys of each gap.
#include "capture/line_alignment.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace capture {
namespace {

using line_id = uint32_t; // equal lines, equal ids: compared as numbers, not texts
using id_span = std::span<const line_id>;

struct match {
    size_t first;  // index into the first list
    size_t second; // index into the second list
};

// Both lists as ids.
void number_lines(std::span<const std::string> a, std::span<const std::string> b,
                  std::vector<line_id> &a_ids, std::vector<line_id> &b_ids)
{
    std::unordered_map<std::string_view, line_id> ids;
    const auto id_of = [&ids](const std::string &line) {
        return ids.emplace(line, static_cast<line_id>(ids.size())).first->second;
    };
    a_ids.clear();
    b_ids.clear();
    for (const std::string &line : a) {
        a_ids.push_back(id_of(line));
    }
    for (const std::string &line : b) {
        b_ids.push_back(id_of(line));
    }
}

// lengths[j]: the longest common subsequence of a and b's first j lines, one row at a
// time.
void forward_lengths(id_span a, id_span b, std::vector<uint32_t> &lengths)
{
    lengths.assign(b.size() + 1, 0);
    for (const line_id line : a) {
        uint32_t diagonal = 0; // the row above's value one column to the left
        for (size_t j = 1; j <= b.size(); ++j) {
            const uint32_t above = lengths[j];
            lengths[j] = line == b[j - 1] ? diagonal + 1 : std::max(above, lengths[j - 1]);
            diagonal = above;
        }
    }
}

// lengths[j]: the longest common subsequence of a and b from its line j on.
void backward_lengths(id_span a, id_span b, std::vector<uint32_t> &lengths)
{
    lengths.assign(b.size() + 1, 0);
    for (size_t i = a.size(); i-- > 0;) {
        uint32_t diagonal = 0;
        for (size_t j = b.size(); j-- > 0;) {
            const uint32_t below = lengths[j];
            lengths[j] = a[i] == b[j] ? diagonal + 1 : std::max(below, lengths[j + 1]);
            diagonal = below;
        }
    }
}

// Row lengths for one division, reused from one division to the next.
struct scratch {
    std::vector<uint32_t> forward;
    std::vector<uint32_t> backward;
};

// A part of both lists still to match: a[a_first, a_first + a_count) against b's.
struct piece {
    size_t a_first;
    size_t a_count;
    size_t b_first;
    size_t b_count;
};

// The matches of a longest common subsequence of a and b, in order; where several are
// as long, one that takes early lines of b. A common start is matched line by line; of
// the rest, the first list is divided in two halves and the second where the two
// halves' lengths add up to the most (the first such place), and each half matched
// the same way, the first before the second.
void add_matches(id_span a, id_span b, scratch &s, std::vector<match> &out)
{
    std::vector<piece> pending{{0, a.size(), 0, b.size()}}; // the next one last
    while (!pending.empty()) {
        piece p = pending.back();
        pending.pop_back();
        while (p.a_count > 0 && p.b_count > 0 && a[p.a_first] == b[p.b_first]) {
            out.push_back({p.a_first++, p.b_first++});
            --p.a_count;
            --p.b_count;
        }
        const id_span pa = a.subspan(p.a_first, p.a_count);
        const id_span pb = b.subspan(p.b_first, p.b_count);
        if (pa.size() == 1) {
            const auto found = std::find(pb.begin(), pb.end(), pa.front());
            if (found != pb.end()) {
                out.push_back({p.a_first, p.b_first + static_cast<size_t>(found - pb.begin())});
            }
            continue;
        }
        if (pa.empty() || pb.empty()) {
            continue;
        }
        const size_t half = pa.size() / 2;
        forward_lengths(pa.first(half), pb, s.forward);
        backward_lengths(pa.subspan(half), pb, s.backward);
        size_t divide = 0;
        for (size_t j = 1; j <= pb.size(); ++j) {
            if (s.forward[j] + s.backward[j] > s.forward[divide] + s.backward[divide]) {
                divide = j;
            }
        }
        pending.push_back(
            {p.a_first + half, pa.size() - half, p.b_first + divide, pb.size() - divide});
        pending.push_back({p.a_first, half, p.b_first, divide});
    }
}

std::vector<match> common_lines(std::span<const std::string> a, std::span<const std::string> b,
                                scratch &s)
{
    std::vector<line_id> a_ids;
    std::vector<line_id> b_ids;
    number_lines(a, b, a_ids, b_ids);
    std::vector<match> out;
    add_matches(a_ids, b_ids, s, out);
    return out;
}

// The lines of both sides between two common lines: device[d_first, d_end) against
// workstation[w_first, w_end), paired where their keys match; between two pairs, the
// device's lines first.
void add_gap(std::vector<aligned_line> &out, std::span<const std::string> device_keys,
             std::span<const std::string> workstation_keys, size_t d_first, size_t d_end,
             size_t w_first, size_t w_end, scratch &s)
{
    size_t d = d_first;
    size_t w = w_first;
    const auto add_until = [&](size_t d_stop, size_t w_stop) {
        for (; d < d_stop; ++d) {
            out.push_back({alignment_kind::extra, d, w});
        }
        for (; w < w_stop; ++w) {
            out.push_back({alignment_kind::missing, d, w});
        }
    };
    for (const match &m : common_lines(device_keys.subspan(d_first, d_end - d_first),
                                       workstation_keys.subspan(w_first, w_end - w_first), s)) {
        add_until(d_first + m.first, w_first + m.second);
        out.push_back({alignment_kind::changed, d++, w++});
    }
    add_until(d_end, w_end);
}

} // namespace

std::vector<aligned_line> align_lines(std::span<const std::string> device,
                                      std::span<const std::string> workstation,
                                      std::span<const std::string> device_keys,
                                      std::span<const std::string> workstation_keys)
{
    scratch s;
    std::vector<aligned_line> out;
    size_t d_gap = 0; // where the current gap starts on each side
    size_t w_gap = 0;
    for (const match &m : common_lines(device, workstation, s)) {
        add_gap(out, device_keys, workstation_keys, d_gap, m.first, w_gap, m.second, s);
        out.push_back({alignment_kind::same, m.first, m.second});
        d_gap = m.first + 1;
        w_gap = m.second + 1;
    }
    add_gap(out, device_keys, workstation_keys, d_gap, device.size(), w_gap, workstation.size(), s);
    return out;
}

} // namespace capture
