// The aligned comparison of a run, and the blocks judged from each side's lines.
#include "capture/run_comparison.h"

#include "capture/library_text.h"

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
                           std::span<const std::string> workstation)
{
    std::vector<std::string> device_texts;
    std::vector<std::string> device_masked;
    std::vector<std::string> device_keys;
    for (const log_line &l : device) {
        device_texts.push_back(l.text);
        device_masked.push_back(masked(l.text));
        device_keys.push_back(pairing_key(l.text));
    }
    std::vector<std::string> workstation_masked;
    std::vector<std::string> workstation_keys;
    for (const std::string &w : workstation) {
        workstation_masked.push_back(masked(w));
        workstation_keys.push_back(pairing_key(w));
    }

    run_comparison out;
    bool last_workstation_line_missing = false;
    for (const aligned_line &a :
         align_lines(device_masked, workstation_masked, device_keys, workstation_keys)) {
        if (a.kind != alignment_kind::extra && a.workstation + 1 == workstation.size()) {
            last_workstation_line_missing = a.kind == alignment_kind::missing;
        }
        if (a.kind == alignment_kind::same) {
            continue;
        }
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
        out.differences.push_back(std::move(d));
    }
    if (last_workstation_line_missing && !device.empty()) {
        out.incomplete = run_end{last_step(device_texts), device.back().line_number};
    }
    const char *cut_step = out.incomplete ? out.incomplete->last_step.c_str() : nullptr;
    for (const hostemu::block_layout &b : hostemu::blocks()) {
        out.blocks.push_back(
            {&b, judge_block(device_texts, b, cut_step), judge_block(workstation, b, nullptr)});
    }
    return out;
}

} // namespace capture
