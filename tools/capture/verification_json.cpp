// verify-log's JSON document: what the text report says, every difference included; and
// with --all-runs the document's parts, a checked run at a time.
#include "capture/verification_report.h"

#include "reference_layout.h"
#include "report/json.h"

namespace capture {
namespace {

using nlohmann::json;

// A member's place in the document, and an element's in one of its arrays.
constexpr const char MEMBER_MARGIN[] = "  ";
constexpr const char ELEMENT_MARGIN[] = "    ";

// The value as the tool writes JSON with an indent of 2, each line after the first
// under margin.
std::string under_margin(const json &value, const std::string &margin)
{
    // Raw newlines in dumped JSON are layout breaks only, since JSON escapes a newline within a
    // string as \n. Adding the margin after each one therefore shifts the nesting and leaves
    // string values as they are. The first line gets no margin: the caller has already placed it
    // after a key or an element's own margin.
    std::string out;
    for (const char c : report::dumped(value, 2)) {
        out += c;
        if (c == '\n') {
            out += margin;
        }
    }
    return out;
}

// An object's members as its document's own lines, without the braces.
std::string members_text(const json &object)
{
    // nlohmann::json keeps object members sorted by key, so they come out in that order and not in
    // the order the builders below list them. The separator precedes every member but the first,
    // which leaves no trailing comma; a caller that goes on with more members adds its own.
    std::string out;
    for (const auto &[key, value] : object.items()) {
        out += (out.empty() ? "" : ",\n") + std::string(MEMBER_MARGIN) + report::dumped(key) +
               ": " + under_margin(value, MEMBER_MARGIN);
    }
    return out;
}

// An array's element in the document, after the array's opening or the element before.
std::string element_text(const json &element, bool first)
{
    // The comma is written before an element and not after it, so a caller can stream elements
    // without knowing which is the last.
    return (first ? "\n" : ",\n") + std::string(ELEMENT_MARGIN) +
           under_margin(element, ELEMENT_MARGIN);
}

// The end of an array the elements of which element_text wrote.
std::string array_end(bool empty)
{
    // An empty array closes right behind its opening bracket, as "[]". Otherwise the last element
    // has left its line open, so a newline and the member margin come first.
    if (empty) {
        return "]";
    }
    std::string out = "\n";
    out.append(MEMBER_MARGIN).append("]");
    return out;
}

json text_or_null(const std::string &text)
{
    // An empty text stands for "not known" in the records, and null keeps it distinct from a real
    // value in the document.
    return text.empty() ? json(nullptr) : json(text);
}

template <typename T> json optional_json(const std::optional<T> &v)
{
    return v ? json(*v) : json(nullptr);
}

json line_or_null(size_t line)
{
    // Line numbers count from 1, which leaves 0 free to mean that there is no such line.
    return line == 0 ? json(nullptr) : json(line);
}

const char *kind_name(alignment_kind kind)
{
    // The switch names each kind and has no default, so a compiler can warn when an enumerator is
    // added without a name here.
    switch (kind) {
    case alignment_kind::changed:
        return "changed";
    case alignment_kind::extra:
        return "extra";
    case alignment_kind::missing:
        return "missing";
    case alignment_kind::same:
        break;
    }
    return "same";
}

// The index counts from 0 and the run number shown from 1, so index 0 is written as run 1. The
// line numbers in the record are written unchanged. The braced pairs, each starting with a string,
// become a JSON object, as in the other builders here.
json run_json(const capture_run &r, size_t index)
{
    return {{"run", index + 1},
            {"first_capture_line", r.first_line_number},
            {"last_capture_line", r.last_line_number},
            {"lines", r.count},
            {"start_time", text_or_null(r.start_time)},
            {"end_time", text_or_null(r.end_time)},
            {"pid", optional_json(r.pid)},
            {"repeat_lines", r.repeat_lines},
            {"squashed_lines", r.squashed_lines},
            {"published_mask", optional_json(r.published_mask)}};
}

json value_json(const value_difference &d)
{
    // A single-valued field gets null for its element, so a reader can't take element 0 for a
    // position in an array. Row and column are given for a mesh only, from the flat index in
    // row-major order: element MESH_COLS is row 1, column 0.
    const bool array = d.field->count > 1;
    const bool mesh = hostemu::is_mesh(*d.field);
    return {{"field", d.field->name},
            {"element", array ? json(d.element) : json(nullptr)},
            {"row", mesh ? json(d.element / hostemu::MESH_COLS) : json(nullptr)},
            {"column", mesh ? json(d.element % hostemu::MESH_COLS) : json(nullptr)},
            {"elements_differing", d.elements_differing},
            {"device", d.device},
            {"workstation", d.workstation}};
}

// Nests the value differences under their block and keeps the order of the comparison. The state
// names and the summary come from the same functions' words as the text report, and b.block must
// point at a block's description, since its key is read without a check.
json blocks_json(const run_comparison &c)
{
    json blocks = json::array();
    for (const block_comparison &b : c.blocks) {
        json values = json::array();
        for (const value_difference &d : b.values) {
            values.push_back(value_json(d));
        }
        blocks.push_back({{"block", b.block->key},
                          {"device", block_state_name(b.device)},
                          {"workstation", block_state_name(b.workstation)},
                          {"summary", block_summary(b)},
                          {"value_differences", values},
                          {"lines_differing", b.lines_differing}});
    }
    return blocks;
}

// A missing line has no device text and an extra line no workstation text, so that side is null.
// Both line numbers are still written: on the side without the line, the number is that of the
// line it would follow, with 0 for a place before the first.
json difference_json(const line_difference &d)
{
    return {{"kind", kind_name(d.kind)},
            {"capture_line", d.capture_line},
            {"workstation_line", d.workstation_line},
            {"device", d.kind == alignment_kind::missing ? json(nullptr) : json(d.device)},
            {"workstation", d.kind == alignment_kind::extra ? json(nullptr) : json(d.workstation)},
            {"squashed", d.squashed},
            {"earlier_state", text_or_null(d.earlier_state)}};
}

json incomplete_json(const run_comparison &c)
{
    // A run that was captured to its end has no run_end record, and the member is then null rather
    // than an object of zeros.
    if (!c.incomplete) {
        return nullptr;
    }
    const run_end &e = *c.incomplete;
    return {{"last_step", e.last_step},
            {"last_capture_line", e.last_capture_line},
            {"lines_not_reached", e.lines_not_reached},
            {"first_line_not_reached", e.first_line_not_reached},
            {"format_call_complete", e.format_call_complete},
            {"cut_line", line_or_null(e.cut_line)},
            {"cut_line_starts_next", e.cut_line_starts_next}};
}

json section_json(const capture_info &c)
{
    if (!c.section) {
        return nullptr;
    }
    return {{"name", c.section->name},
            {"command", c.section->command},
            {"header_line", c.section->header_line},
            {"last_line", c.section->last_line},
            {"other_sections", c.other_sections}};
}

// Run indices become run numbers here, as in run_json. The mask is a plain number, so 0 says that
// the earlier runs published nothing. items_run is meaningful only beside a non-empty items_body,
// because its default of 0 is also the index of the first run; the text decides between null and a
// number.
json history_json(const process_history &h)
{
    json earlier = json::array();
    for (const size_t i : h.earlier) {
        earlier.push_back(i + 1);
    }
    return {{"pid", optional_json(h.pid)},
            {"earlier_runs", earlier},
            {"published_mask", h.mask},
            {"items_run", h.items_body.empty() ? json(nullptr) : json(h.items_run + 1)}};
}

// What the capture as read says, the same in both documents.
json capture_json(const capture_info &c, const capture_runs &runs, const report_names &names)
{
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
        {"first_unrecognised_line", line_or_null(c.first_unrecognised)},
        {"bug_report_section", section_json(c)},
        {"repeat_lines", c.repeat_lines},
        {"squashed_lines", c.squashed_lines},
        {"unpaired_repeat_lines", c.unpaired_repeat_lines},
        {"cut_line", line_or_null(c.cut_line)},
        {"lines_before_first_run", runs.lines_before_first_run},
        {"runs_in_capture", runs.run_count},
    };
}

} // namespace

// The pieces must reach the sink in this order, and the text is valid JSON only after the last
// write. v.capture is dereferenced, so the capture_info must still be alive.
void write_verification_json(const verification &v, const report_names &names, int exit_status,
                             const text_sink_function &write)
{
    const capture_run &compared = v.compared_run;
    json doc = capture_json(*v.capture, v.runs, names);
    json after = json::array();
    for (const std::string &a : names.after) {
        after.push_back(a);
    }
    // update() would replace a member that capture_json already set, so the names added here have
    // to differ from those. The listed runs may be fewer than run_count: with 300 runs found and
    // 200 listed, runs_not_listed is 100.
    doc.update({
        {"runs_not_listed", v.runs.run_count - v.runs.runs.size()},
        {"compared_run", v.compared + 1},
        {"run_starts_at_capture_line", compared.first_line_number},
        {"device_lines", compared.count},
        {"device_lines_not_compared", v.lines_not_kept},
        {"process", history_json(v.history)},
        {"after", after},
        {"workstation_lines", v.workstation_lines},
        {"blocks", blocks_json(v.comparison)},
        {"incomplete", incomplete_json(v.comparison)},
        {"lines_differing", v.comparison.differences.size()},
        {"same", v.result == verdict::same},
        {"verdict", verdict_text(v.result, v.comparison)},
        {"schema_version", report::JSON_SCHEMA_VERSION},
        {"exit_status", exit_status},
    });
    // members_text ends without a comma or newline, so both are added here before the array's key.
    // The runs array stays open until array_end below.
    write("{\n" + members_text(doc) + ",\n  \"runs\": [");
    for (size_t i = 0; i < v.runs.runs.size(); ++i) {
        write(element_text(run_json(v.runs.runs[i], i), i == 0));
    }
    write(array_end(v.runs.runs.empty()) + ",\n  \"differences\": [");
    // These are all the differences, with no limit like the one the text report sets.
    const std::vector<line_difference> &differences = v.comparison.differences;
    for (size_t i = 0; i < differences.size(); ++i) {
        write(element_text(difference_json(differences[i]), i == 0));
    }
    write(array_end(differences.empty()) + "\n}\n");
}

// Leaves both the object and the checked_runs array open. The run_check_json_text pieces must
// follow, then all_runs_json_end, which closes them.
std::string all_runs_json_head(const capture_info &capture, const capture_runs &runs,
                               const report_names &names)
{
    return "{\n" + members_text(capture_json(capture, runs, names)) + ",\n  \"checked_runs\": [";
}

// first must be true for the first run written and false for the others, since it alone decides
// whether a comma goes before the element.
std::string run_check_json_text(const run_check &c, bool first)
{
    // Indexed by the value of alignment_kind, so the array must have a slot for the largest
    // enumerator.
    size_t counts[4] = {};
    for (const line_difference &d : c.comparison.differences) {
        ++counts[static_cast<size_t>(d.kind)];
    }
    // Starts from the same members that a run has in the single-run document, then adds what the
    // check found.
    json out = run_json(c.record, c.index);
    out.update({
        {"dump", c.dump},
        {"earlier_runs_in_process", c.earlier_in_process},
        {"previous_run_in_process",
         c.previous_in_process ? json(*c.previous_in_process + 1) : json(nullptr)},
        {"device_lines_not_compared", c.lines_not_kept},
        {"workstation_lines", c.workstation_lines},
        {"blocks", blocks_json(c.comparison)},
        {"incomplete", incomplete_json(c.comparison)},
        {"lines_differing", c.comparison.differences.size()},
        {"lines_changed", counts[static_cast<size_t>(alignment_kind::changed)]},
        {"lines_extra", counts[static_cast<size_t>(alignment_kind::extra)]},
        {"lines_missing", counts[static_cast<size_t>(alignment_kind::missing)]},
        {"same", c.result == verdict::same},
        {"verdict", verdict_text(c.result, c.comparison)},
    });
    return element_text(out, first);
}

// t.checked must equal the number of runs written since the head, because it tells array_end
// whether the array is empty.
std::string all_runs_json_end(const all_runs_tally &t, int exit_status)
{
    json not_same = json::array();
    // These lists hold indices, turned into run numbers here. all_runs_tally::add files the
    // earlier_state verdict under not_same too, so such runs appear in the first list.
    for (const size_t i : t.not_same) {
        not_same.push_back(i + 1);
    }
    json incomplete = json::array();
    for (const size_t i : t.incomplete) {
        incomplete.push_back(i + 1);
    }
    const json end = {
        {"runs_checked", t.checked},        {"runs_same", t.same},
        {"runs_not_same", not_same},        {"runs_incomplete", incomplete},
        {"same", t.worst == verdict::same}, {"schema_version", report::JSON_SCHEMA_VERSION},
        {"exit_status", exit_status}};
    return array_end(t.checked == 0) + ",\n" + members_text(end) + "\n}\n";
}

} // namespace capture
