// The aligned comparison of a run, the blocks judged from each side's lines, and the
// values that differ in the blocks both found valid.
#include "capture/run_comparison.h"

#include <algorithm>

#include "capture/library_text.h"
#include "cli/counted.h"
#include "fixed_names.h"

namespace capture {
namespace {

constexpr std::string_view STEP_EXIT_BODY = "Exit";
// The character a lone last byte of UTF-16 reads as, at the end of a line cut there.
constexpr std::string_view REPLACEMENT_UTF8 = "\xEF\xBF\xBD";
// Fields a block summary names, at most.
constexpr size_t VALUES_NAMED_MAX = 3;

const char *step_of_block(const hostemu::block_layout &b)
{
    for (const library_step &s : library_steps()) {
        if (s.block_key != nullptr && std::string_view(s.block_key) == b.key) {
            return s.name;
        }
    }
    return nullptr;
}

// cut_step: the step inside which the side's lines stop, or nullptr; a step that
// logged its Exit line has decided its block even so.
block_state judge_block(std::span<const std::string_view> texts, const hostemu::block_layout &b,
                        const char *cut_step)
{
    const char *step = step_of_block(b);
    bool reached = false;
    bool exited = false;
    for (const std::string_view t : texts) {
        const std::optional<library_text> parts = split_library_text(t);
        if (step == nullptr || !parts || parts->name != step) {
            continue;
        }
        reached = true;
        exited = exited || parts->body == STEP_EXIT_BODY;
        if (parts->body == b.empty_line) {
            return block_state::empty;
        }
        if (parts->body == b.corrupt_line) {
            return block_state::corrupt;
        }
    }
    if (!reached) {
        return block_state::not_reached;
    }
    const bool cut_inside = cut_step != nullptr && std::string_view(cut_step) == step;
    return cut_inside && !exited ? block_state::cut_short : block_state::valid;
}

// The step of the last line that was logged by one: a helper's line belongs to the step
// that called it.
std::string last_step(std::span<const std::string_view> texts)
{
    for (size_t i = texts.size(); i-- > 0;) {
        const std::optional<library_text> parts = split_library_text(texts[i]);
        const library_step *step = parts ? find_step(parts->name) : nullptr;
        if (step != nullptr) {
            return step->name;
        }
    }
    return "";
}

// The step each line belongs to (a helper's, the step that called it); nullptr before
// the first step's line.
std::vector<const char *> steps_of_lines(std::span<const std::string_view> texts)
{
    std::vector<const char *> out;
    const char *current = nullptr;
    for (const std::string_view t : texts) {
        const std::optional<library_text> parts = split_library_text(t);
        const library_step *step = parts ? find_step(parts->name) : nullptr;
        current = step != nullptr ? step->name : current;
        out.push_back(current);
    }
    return out;
}

bool is_checksum_line(std::string_view text)
{
    const std::optional<library_text> parts = split_library_text(text);
    return parts && parts->name == std::string_view(hostemu::CHECKSUM_NAME);
}

// What a device line and a workstation line must share to be one changed line: the
// name the library logged them under.
std::string pairing_key(std::string_view text)
{
    const std::optional<library_text> parts = split_library_text(text);
    return parts ? std::string(parts->name) : std::string();
}

// The lines of one side, masked, and the keys that pair them.
struct side_lines {
    std::vector<std::string_view> texts;
    std::vector<std::string> masked;
    std::vector<std::string> keys;

    void add(std::string_view text)
    {
        texts.push_back(text);
        masked.push_back(capture::masked(text));
        keys.push_back(pairing_key(text));
    }
};

line_difference difference_of(const aligned_line &a, std::span<const device_line> device,
                              std::span<const std::string> workstation)
{
    line_difference d{a.kind, 0, a.workstation, "", "", false, ""};
    if (a.kind == alignment_kind::missing) {
        d.capture_line = a.device > 0 ? device[a.device - 1].line_number : 0;
    } else {
        d.capture_line = device[a.device].line_number;
        d.device = device[a.device].text;
        d.squashed = device[a.device].squashed;
    }
    if (a.kind != alignment_kind::extra) {
        d.workstation_line = a.workstation + 1;
        d.workstation = workstation[a.workstation];
    }
    return d;
}

// The workstation's lines missing after the device's last line, when the capture ends
// there: the run's end the capture does not hold.
std::optional<run_end> end_not_reached(std::span<const aligned_line> aligned,
                                       std::span<const device_line> device,
                                       const side_lines &device_side,
                                       std::span<const std::string> workstation)
{
    size_t tail = aligned.size();
    while (tail > 0 && aligned[tail - 1].kind == alignment_kind::missing) {
        --tail;
    }
    if (tail == aligned.size()) {
        return std::nullopt;
    }
    // No device line before the cut one: the run's first line is the one cut.
    const size_t last_line = device.empty() ? 0 : device.back().line_number;
    run_end end{last_step(device_side.texts),
                last_line,
                aligned.size() - tail,
                aligned[tail].workstation + 1,
                true,
                0,
                false};
    for (size_t i = tail; i < aligned.size(); ++i) {
        const std::optional<library_text> parts =
            split_library_text(workstation[aligned[i].workstation]);
        end.format_call_complete = end.format_call_complete && parts &&
                                   parts->name == std::string_view(hostemu::ITEMS_QUERY_NAME);
    }
    return end;
}

// The blocks' values where both sides found a block valid: the workstation's step lines
// and the changed lines among them.
void compare_values(run_comparison &out, std::span<const aligned_line> aligned, const side_lines &d,
                    std::span<const std::string> workstation, const hostemu::dump_sources *values)
{
    std::vector<std::string_view> w_texts(workstation.begin(), workstation.end());
    const std::vector<const char *> w_steps = steps_of_lines(w_texts);
    const std::vector<const char *> d_steps = steps_of_lines(d.texts);
    for (block_comparison &b : out.blocks) {
        if (b.device != block_state::valid || b.workstation != block_state::valid) {
            continue;
        }
        const char *step = step_of_block(*b.block);
        const auto in_step = [step](const char *s) {
            return s != nullptr && step != nullptr && std::string_view(s) == step;
        };
        std::vector<std::string_view> step_lines;
        std::vector<size_t> step_index(workstation.size(), SIZE_MAX);
        for (size_t i = 0; i < workstation.size(); ++i) {
            if (in_step(w_steps[i]) && !is_checksum_line(workstation[i])) {
                step_index[i] = step_lines.size();
                step_lines.push_back(workstation[i]);
            }
        }
        std::vector<changed_pair> changed;
        for (const aligned_line &a : aligned) {
            const bool on_workstation = a.kind != alignment_kind::extra;
            const bool ours =
                on_workstation ? in_step(w_steps[a.workstation]) : in_step(d_steps[a.device]);
            if (a.kind == alignment_kind::same || !ours) {
                continue;
            }
            ++b.lines_differing;
            if (a.kind == alignment_kind::changed && step_index[a.workstation] != SIZE_MAX) {
                changed.push_back({d.texts[a.device], step_index[a.workstation]});
            }
        }
        if (values != nullptr && !changed.empty()) {
            b.values = value_differences(*b.block, step_lines, changed, *values);
        }
    }
}

std::string_view without_replacement(std::string_view text)
{
    while (text.ends_with(REPLACEMENT_UTF8)) {
        text.remove_suffix(REPLACEMENT_UTF8.size());
    }
    return text;
}

} // namespace

const char *block_state_name(block_state state)
{
    switch (state) {
    case block_state::not_reached:
        return "not reached";
    case block_state::cut_short:
        return "cut short";
    case block_state::empty:
        return "empty";
    case block_state::corrupt:
        return "corrupt";
    case block_state::valid:
        break;
    }
    return "valid";
}

std::string block_summary(const block_comparison &b)
{
    const std::string title = b.block->title;
    if (b.device != b.workstation) {
        return title + ": device " + block_state_name(b.device) + ", workstation " +
               block_state_name(b.workstation);
    }
    std::string out = title + ": " + block_state_name(b.device) + " on both sides";
    if (!b.values.empty()) {
        out += ", values differ: ";
        for (size_t i = 0; i < b.values.size() && i < VALUES_NAMED_MAX; ++i) {
            out += (i > 0 ? "; " : "") + value_difference_text(b.values[i]);
        }
        if (b.values.size() > VALUES_NAMED_MAX) {
            out += "; and " +
                   cli::counted(b.values.size() - VALUES_NAMED_MAX, "more field", "more fields");
        }
    } else if (b.lines_differing > 0) {
        out += ", " + cli::counted(b.lines_differing, "line", "lines") + " of its step differ" +
               (b.lines_differing == 1 ? "s" : "");
    }
    return out;
}

bool is_cut_of(std::string_view cut, std::string_view line)
{
    cut = without_replacement(cut);
    if (line.starts_with(cut) || masked(line).starts_with(masked(cut))) {
        return true;
    }
    // Cut inside the source line number, which another build of the library logs as
    // another number.
    const std::optional<library_text> parts = split_library_text(line);
    if (!parts) {
        return false;
    }
    const std::string_view head =
        line.substr(0, static_cast<size_t>(parts->number.data() - line.data()));
    if (!cut.starts_with(head)) {
        return false;
    }
    const std::string_view digits = cut.substr(head.size());
    return digits.find_first_not_of("0123456789") == std::string_view::npos;
}

run_comparison compare_run(std::span<const device_line> device,
                           std::span<const std::string> workstation, bool ends_capture,
                           const hostemu::dump_sources *workstation_values)
{
    side_lines d;
    for (const device_line &l : device) {
        d.add(l.text);
    }
    side_lines w;
    for (const std::string &text : workstation) {
        w.add(text);
    }
    std::vector<aligned_line> aligned = align_lines(d.masked, w.masked, d.keys, w.keys);
    // The capture's last line cut inside is compared on its own, as the start of a line,
    // unless it is a whole line of the workstation's that lost only its line end.
    std::optional<device_line> cut;
    if (ends_capture && !device.empty() && device.back().cut) {
        const size_t last = device.size() - 1;
        const bool whole =
            std::any_of(aligned.begin(), aligned.end(), [last](const aligned_line &a) {
                return a.kind == alignment_kind::same && a.device == last;
            });
        if (!whole) {
            cut = device.back();
            device = device.first(last);
            d.texts.pop_back();
            d.masked.pop_back();
            d.keys.pop_back();
            aligned = align_lines(d.masked, w.masked, d.keys, w.keys);
        }
    }
    run_comparison out;
    if (ends_capture) {
        out.incomplete = end_not_reached(aligned, device, d, workstation);
    }
    const size_t compared =
        aligned.size() - (out.incomplete ? out.incomplete->lines_not_reached : 0);
    for (size_t i = 0; i < compared; ++i) {
        if (aligned[i].kind != alignment_kind::same) {
            out.differences.push_back(difference_of(aligned[i], device, workstation));
        }
    }
    std::vector<std::string_view> device_texts = d.texts;
    if (cut) {
        const size_t next =
            out.incomplete ? out.incomplete->first_line_not_reached - 1 : workstation.size();
        if (out.incomplete && is_cut_of(cut->text, workstation[next])) {
            out.incomplete->cut_line = cut->line_number;
            out.incomplete->cut_line_starts_next = true;
            out.incomplete->last_capture_line = cut->line_number;
            device_texts.push_back(workstation[next]);
            out.incomplete->last_step = last_step(device_texts);
            device_texts.pop_back();
        } else if (out.incomplete && pairing_key(cut->text) == pairing_key(workstation[next])) {
            out.differences.push_back({alignment_kind::changed, cut->line_number, next + 1,
                                       std::string(cut->text), workstation[next], false, ""});
            out.incomplete->last_capture_line = cut->line_number;
            ++out.incomplete->first_line_not_reached;
            if (--out.incomplete->lines_not_reached == 0) {
                out.incomplete.reset();
            }
        } else {
            out.differences.push_back({alignment_kind::extra, cut->line_number, next,
                                       std::string(cut->text), "", false, ""});
            if (out.incomplete) {
                out.incomplete->last_capture_line = cut->line_number;
            }
        }
    }
    // The step inside which the device's lines stop, where the format call is cut.
    const char *cut_step = out.incomplete && !out.incomplete->format_call_complete
                               ? out.incomplete->last_step.c_str()
                               : nullptr;
    for (const hostemu::block_layout &b : hostemu::blocks()) {
        out.blocks.push_back(
            {&b, judge_block(device_texts, b, cut_step), judge_block(w.texts, b, nullptr), {}, 0});
    }
    compare_values(out, aligned, d, workstation, workstation_values);
    return out;
}

} // namespace capture
