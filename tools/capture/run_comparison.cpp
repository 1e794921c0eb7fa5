// The aligned comparison of a run, and the blocks judged from each side's lines.
#include "capture/run_comparison.h"

#include "capture/library_text.h"
#include "fixed_names.h"

namespace capture {
namespace {

const char *step_of_block(const hostemu::block_layout &b)
{
    for (const library_step &s : library_steps()) {
        if (s.block_key != nullptr && std::string_view(s.block_key) == b.key) {
            return s.name;
        }
    }
    return nullptr;
}

constexpr std::string_view STEP_EXIT_BODY = "Exit";

// cut_step: the step inside which the side's lines stop, or nullptr; a step that
// logged its Exit line has decided its block even so.
block_state judge_block(std::span<const std::string> texts, const hostemu::block_layout &b,
                        const char *cut_step)
{
    const char *step = step_of_block(b);
    bool reached = false;
    bool exited = false;
    for (const std::string &t : texts) {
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

// The step of the last device line that was logged by one: a helper's line belongs to
// the step that called it.
std::string last_step(std::span<const std::string> texts)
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

// What a device line and a workstation line must share to be one changed line: the
// name the library logged them under.
std::string pairing_key(std::string_view text)
{
    const std::optional<library_text> parts = split_library_text(text);
    return parts ? std::string(parts->name) : std::string();
}

// The lines of both sides, masked, and the keys that pair them.
struct side_lines {
    std::vector<std::string> texts;
    std::vector<std::string> masked;
    std::vector<std::string> keys;

    void add(const std::string &text)
    {
        texts.push_back(text);
        masked.push_back(capture::masked(text));
        keys.push_back(pairing_key(text));
    }
};

line_difference difference_of(const aligned_line &a, std::span<const log_line> device,
                              std::span<const std::string> workstation)
{
    line_difference d{a.kind, 0, a.workstation, "", ""};
    if (a.kind == alignment_kind::missing) {
        d.capture_line = a.device > 0 ? device[a.device - 1].line_number : 0;
    } else {
        d.capture_line = device[a.device].line_number;
        d.device = device[a.device].text;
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
                                       std::span<const log_line> device,
                                       const side_lines &device_side,
                                       std::span<const std::string> workstation)
{
    size_t tail = aligned.size();
    while (tail > 0 && aligned[tail - 1].kind == alignment_kind::missing) {
        --tail;
    }
    if (tail == aligned.size() || device.empty()) {
        return std::nullopt;
    }
    run_end end{last_step(device_side.texts), device.back().line_number, aligned.size() - tail,
                aligned[tail].workstation + 1, true};
    for (size_t i = tail; i < aligned.size(); ++i) {
        const std::optional<library_text> parts =
            split_library_text(workstation[aligned[i].workstation]);
        end.format_call_complete = end.format_call_complete && parts &&
                                   parts->name == std::string_view(hostemu::ITEMS_QUERY_NAME);
    }
    return end;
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
    if (b.device == b.workstation) {
        return title + ": " + block_state_name(b.device) + " on both sides";
    }
    return title + ": device " + block_state_name(b.device) + ", workstation " +
           block_state_name(b.workstation);
}

run_comparison compare_run(std::span<const log_line> device,
                           std::span<const std::string> workstation, bool ends_capture)
{
    side_lines d;
    for (const log_line &l : device) {
        d.add(l.text);
    }
    side_lines w;
    for (const std::string &text : workstation) {
        w.add(text);
    }
    const std::vector<aligned_line> aligned = align_lines(d.masked, w.masked, d.keys, w.keys);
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
    // The step inside which the device's lines stop, where the format call is cut.
    const char *cut_step = out.incomplete && !out.incomplete->format_call_complete
                               ? out.incomplete->last_step.c_str()
                               : nullptr;
    for (const hostemu::block_layout &b : hostemu::blocks()) {
        out.blocks.push_back(
            {&b, judge_block(d.texts, b, cut_step), judge_block(workstation, b, nullptr)});
    }
    return out;
}

} // namespace capture
