// The members of a judged dump's JSON, the block sections from the field table.
#include "report/json.h"

#include <stdexcept>

#include "fields/values.h"
#include "files/path_text.h"
#include "fixed_names.h"

namespace report {
namespace {

using nlohmann::json;

json optional_json(const auto &v)
{
    return v ? json(*v) : json(nullptr);
}

// Objects are filled member by member: a JSON line is made for every dump of a lot, and
// an initialiser list copies each of its values once more.
json checksum_json(const run::checksum_check &c)
{
    json out = json::object();
    out["name"] = c.span->name;
    out["enable_byte"] = optional_json(c.enable_byte);
    out["checked"] = c.checked;
    out["stored"] = optional_json(c.stored);
    out["computed"] = optional_json(c.computed);
    return out;
}

json block_json(const run::judged_dump &d, const run::block_judgement &b, json_detail detail)
{
    json sums = json::array();
    for (size_t i = 0; i < b.sum_count && detail.checks; ++i) {
        sums.push_back(checksum_json(b.sums[i]));
    }
    json out = json::object();
    out["block"] = b.layout->key;
    out["flag"] = optional_json(b.flag);
    out["verdict"] = verdict_name(b.verdict);
    out["error_bit_set"] = optional_json(b.error_bit_set);
    if (detail.checks) {
        out["title"] = b.layout->title;
        out["in_dump"] = b.in_dump();
        out["error_bit"] = b.layout->error_bit;
        out["checksums"] = std::move(sums);
    }
    if (b.verdict == hostemu::block_verdict::corrupt) {
        out["unverified"] = fields::stored_json(*b.layout, d.run->image, detail.cells);
    }
    return out;
}

json reads_json(const hostemu::eeprom_access &access)
{
    json reads = json::array();
    for (const hostemu::eeprom_read &r : access.reads) {
        json read = json::object();
        read["slave_address"] = r.slave_address;
        read["register_address"] = r.register_address;
        read["requested"] = r.requested;
        read["delivered"] = r.delivered;
        reads.push_back(std::move(read));
    }
    return reads;
}

// Each block's decoded values under its key, null unless the block is valid.
void add_sections(json &out, const run::judged_dump &d, json_detail detail)
{
    json blocks = json::array();
    for (const run::block_judgement &b : d.blocks) {
        blocks.push_back(block_json(d, b, detail));
        if (fields::block_shows(*b.layout, hostemu::SHOWN_JSON)) {
            out[b.layout->key] = b.valid()
                                     ? fields::decoded_json(*b.layout, d.sources(), detail.cells)
                                     : json(nullptr);
        }
    }
    out["blocks"] = std::move(blocks);
}

json export_json(const device::export_state &ex)
{
    json out = json::object();
    out["path"] = files::path_text(ex.path);
    out["exists"] = ex.size.has_value();
    out["written_by_this_run"] = ex.written_by_this_run;
    out["size"] = optional_json(ex.size);
    // What the emulated host saw of the run's open and writes: "opened" null when the
    // run made none (the block not valid), "open_error" only after a failed one,
    // "bytes_written" and "same_file" only after one that succeeded.
    out["opened"] = ex.open_attempted ? json(ex.opened) : json(nullptr);
    out["open_error"] = ex.open_attempted && !ex.opened ? json(ex.open_error) : json(nullptr);
    out["bytes_written"] = ex.opened ? json(ex.bytes_written) : json(nullptr);
    out["same_file"] = ex.opened ? json(ex.same_file) : json(nullptr);
    return out;
}

// The device's state after the run goes where these stand: a hole each.
constexpr const char EXPORT_MEMBER[] = "export";
constexpr const char STATUS_MEMBER[] = "status";
// inspect's document: each run indented under this margin.
constexpr const char DOCUMENT_MARGIN[] = "    ";
constexpr const char MEMBER_INDENT[] = "  "; // of the members inside an object

json status_json(const device::state &device)
{
    json status = json::object();
    status[hostemu::STATUS_PROPERTY] = optional_json(device.status);
    status[hostemu::STATUS_VALUE_PROPERTY] = optional_json(device.status_value);
    return status;
}

void add_device(json &out, const run::judged_dump &d)
{
    const calibration_record &rec = *d.run->record;
    out["items"] =
        std::vector<uint32_t>(std::begin(rec.calibration_items), std::end(rec.calibration_items));
    out[EXPORT_MEMBER] = nullptr; // a hole
    json set = json::array();
    for (const auto &[name, value] : d.run->properties_set) {
        json property = json::object();
        property["name"] = name;
        property["value"] = value;
        set.push_back(std::move(property));
    }
    out["properties_set"] = std::move(set);
    out[STATUS_MEMBER] = nullptr; // a hole
}

void add_log(json &out, const run::judged_dump &d)
{
    json log = json::array();
    for (const run::log_entry &e : d.run->log) {
        log.push_back({{"prio", e.prio}, {"tag", e.tag}, {"text", e.text}});
    }
    out["log"] = std::move(log);
    out["log_lines_lost"] = d.run->log_lines_lost;
}

// The text of v as nlohmann writes it with an indent of 2, each line after the first
// under margin.
std::string indented_after_first(const json &v, const std::string &margin)
{
    const std::string text = dumped(v, 2);
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        out += c;
        if (c == '\n') {
            out += margin;
        }
    }
    return out;
}

// The object as nlohmann writes it, compact or indented by 2 under margin, with a hole
// in place of the value of "export" and of "status". Its members are in nlohmann's
// order (by key), so the text is the object's own dump where the holes are filled.
piece object_with_holes(const json &object, bool indent, const std::string &margin)
{
    piece out;
    const std::string inner = margin + MEMBER_INDENT;
    out.text = indent ? margin + "{\n" : "{";
    bool first = true;
    for (const auto &[key, value] : object.items()) {
        if (!first) {
            out.text += indent ? ",\n" : ",";
        }
        first = false;
        out.text += indent ? inner + dumped(key) + ": " : dumped(key) + ":";
        if (key == EXPORT_MEMBER) {
            out.add_hole(indent ? device_part::export_json_document : device_part::export_json);
        } else if (key == STATUS_MEMBER) {
            out.add_hole(indent ? device_part::status_json_document : device_part::status_json);
        } else {
            out.text += indent ? indented_after_first(value, inner) : dumped(value);
        }
    }
    out.text += indent ? "\n" + margin + "}" : "}";
    return out;
}

std::string indented(const json &v, const std::string &margin)
{
    return margin + indented_after_first(v, margin);
}

} // namespace

json run_members(const run::judged_dump &d, json_detail detail, const json &more)
{
    const files::dump_file &dump = *d.dump;
    json out = json::object();
    out["dump"] = files::path_text(dump.path);
    out["dump_size"] = dump.size();
    out["file_size"] = optional_json(dump.file_size);
    out["bytes_past_image_ignored"] = dump.bytes_ignored;
    out["library_build"] = d.run->build != nullptr ? json(d.run->build) : json(nullptr);
    out["bytes_read"] = d.run->image.size();
    out["reads"] = reads_json(d.run->access);
    out["power_up_steps"] = d.run->access.power_up_steps;
    out["power_down_steps"] = d.run->access.power_down_steps;
    out["short_image_logged"] = d.short_image_logged;
    out["published"] = optional_json(d.published);
    out["error_mask"] = optional_json(d.error_mask);
    add_sections(out, d, detail);
    add_device(out, d);
    if (detail.log && d.run->log_kept) {
        add_log(out, d);
    }
    if (more.is_object()) {
        for (const auto &[key, value] : more.items()) {
            out[key] = value;
        }
    }
    return out;
}

piece run_json_line(const run::judged_dump &d, json_detail detail, const json &more)
{
    piece out = object_with_holes(run_members(d, detail, more), false, "");
    out.text += "\n";
    return out;
}

piece run_json_element(const run::judged_dump &d, json_detail detail)
{
    return object_with_holes(run_members(d, detail, nullptr), true, DOCUMENT_MARGIN);
}

std::string device_json_text(device_part part, const device::state &device)
{
    const std::string inner = std::string(DOCUMENT_MARGIN) + MEMBER_INDENT;
    switch (part) {
    case device_part::export_json:
        return dumped(export_json(device.exported));
    case device_part::status_json:
        return dumped(status_json(device));
    case device_part::export_json_document:
        return indented_after_first(export_json(device.exported), inner);
    case device_part::status_json_document:
        return indented_after_first(status_json(device), inner);
    default:
        break;
    }
    throw std::logic_error("no JSON for that part of the device");
}

json input_error_json(std::string_view path, std::string_view error)
{
    return {{"dump", files::path_text(std::string(path))}, {"input_error", error}};
}

std::string dumped(const json &v, int indent)
{
    return v.dump(indent, ' ', false, json::error_handler_t::replace);
}

inspect_document::inspect_document(files::output_file &out, const std::string &library,
                                   const std::string &root, bool temporary_root, bool sequence)
    : out_(out)
{
    out_.write("{\n  \"schema_version\": " + std::to_string(JSON_SCHEMA_VERSION) +
               ",\n  \"library\": " + dumped(files::path_text(library)) +
               ",\n  \"device_root\": " + dumped(files::path_text(root)) +
               ",\n  \"device_root_temporary\": " + (temporary_root ? "true" : "false") +
               ",\n  \"mode\": " + dumped(sequence ? "sequence" : "fresh library per dump") +
               ",\n  \"dumps\": [");
}

void inspect_document::add_run(const std::string &element)
{
    out_.write((first_ ? "\n" : ",\n") + element);
    first_ = false;
}

void inspect_document::add_input_error(const json &error)
{
    input_errors_.push_back(error);
}

void inspect_document::finish(const json &summary, int exit_status)
{
    out_.write((first_ ? "]" : "\n  ]") + std::string(",\n  \"input_errors\": ") +
               indented(input_errors_, "  ").substr(2) +
               ",\n  \"summary\": " + indented(summary, "  ").substr(2) +
               ",\n  \"exit_status\": " + std::to_string(exit_status) + "\n}\n");
}

} // namespace report
