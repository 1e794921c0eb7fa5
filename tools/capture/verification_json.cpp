// verify-log's JSON document: what the text report says, every difference included.
#include "capture/verification_report.h"

namespace capture {
namespace {

using nlohmann::json;

// Used for the run times, so that an empty one comes out as null and not as "".
json text_or_null(const std::string &text)
{
    return text.empty() ? json(nullptr) : json(text);
}

const char *kind_name(alignment_kind kind)
{
    switch (kind) {
    case alignment_kind::changed:
        return "changed";
    case alignment_kind::extra:
        return "extra";
    case alignment_kind::missing:
        return "missing";
    // compare_run leaves aligned lines of this kind out of the differences, so the name is there
    // only to complete the switch.
    case alignment_kind::same:
        break;
    }
    return "same";
}

json runs_json(const verification &v)
{
    // Starting from an explicit array makes an empty list come out as [], where a default json
    // value would be null.
    json runs = json::array();
    for (size_t i = 0; i < v.runs.runs.size(); ++i) {
        const capture_run &r = v.runs.runs[i];
        // Runs are numbered from 1, as compared_run is in the whole document: index 0 is run 1.
        runs.push_back({{"run", i + 1},
                        {"first_capture_line", r.first_line_number},
                        {"last_capture_line", r.last_line_number},
                        {"lines", r.count},
                        {"start_time", text_or_null(r.start_time)},
                        {"end_time", text_or_null(r.end_time)}});
    }
    return runs;
}

// Each side's state stands alone for programs to read; the summary joins them for people, and
// names the state once when both sides agree.
json blocks_json(const run_comparison &c)
{
    json blocks = json::array();
    for (const block_comparison &b : c.blocks) {
        blocks.push_back({{"block", b.block->key},
                          {"device", block_state_name(b.device)},
                          {"workstation", block_state_name(b.workstation)},
                          {"summary", block_summary(b)}});
    }
    return blocks;
}

json differences_json(const run_comparison &c)
{
    json differences = json::array();
    for (const line_difference &d : c.differences) {
        // The kind decides which side is null, not the text: a changed or extra line whose text is
        // empty keeps "", so it can be told from a line that is not there.
        differences.push_back(
            {{"kind", kind_name(d.kind)},
             {"capture_line", d.capture_line},
             {"workstation_line", d.workstation_line},
             {"device", d.kind == alignment_kind::missing ? json(nullptr) : json(d.device)},
             {"workstation",
              d.kind == alignment_kind::extra ? json(nullptr) : json(d.workstation)}});
    }
    return differences;
}

json incomplete_json(const run_comparison &c)
{
    if (!c.incomplete) {
        // The key stays in the document with a null value when the run's end was reached or the
        // run is not the capture's last.
        return nullptr;
    }
    const run_end &e = *c.incomplete;
    return {{"last_step", e.last_step},
            {"last_capture_line", e.last_capture_line},
            {"lines_not_reached", e.lines_not_reached},
            {"first_line_not_reached", e.first_line_not_reached},
            {"format_call_complete", e.format_call_complete}};
}

} // namespace

json verification_json(const verification &v, const report_names &names)
{
    // The record only points to the capture, so the pointer must be set, as verify does, and the
    // capture must still be alive here.
    const parsed_capture &c = *v.capture;
    const capture_run &compared = v.compared_run();
    // nlohmann::json keeps object keys sorted, so the order written here is not the order of the
    // output. Lines not reached are left out of lines_differing: an incomplete run gives 0 there
    // and still has same as false.
    return {
        {"dump", names.dump},
        {"capture", names.capture},
        {"library", names.library},
        {"library_build", names.library_build},
        {"capture_format", format_name(c.format)},
        {"capture_encoding", encoding_name(c.encoding)},
        {"tags_shown", c.tag_shown},
        {"other_tag_lines", c.other_tag_lines},
        {"unrecognised_lines", c.unrecognised},
        {"first_unrecognised_line",
         c.unrecognised > 0 ? json(c.first_unrecognised) : json(nullptr)},
        {"lines_before_first_run", v.runs.lines_before_first_run},
        {"runs_in_capture", v.runs.runs.size()},
        {"runs", runs_json(v)},
        {"compared_run", v.compared + 1},
        {"run_starts_at_capture_line", compared.first_line_number},
        {"device_lines", compared.count},
        {"workstation_lines", v.workstation_lines},
        {"blocks", blocks_json(v.comparison)},
        {"incomplete", incomplete_json(v.comparison)},
        {"lines_differing", v.comparison.differences.size()},
        {"differences", differences_json(v.comparison)},
        {"same", v.result == verdict::same},
        {"verdict", verdict_text(v.result, v.comparison)},
    };
}

} // namespace capture
