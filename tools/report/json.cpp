// The members of a judged dump's JSON, the block sections from the field table.
#include "report/json.h"

#include <stdexcept>

#include "fields/values.h"
#include "files/path_text.h"
#include "fixed_names.h"

namespace report {
namespace {

using fields::json_writer;
using nlohmann::json;

// Room made for a dump's text before it is written: about what a JSON line takes, and
// what one with the cells and the log (inspect's elements, full lines) takes.
constexpr size_t LINE_ROOM = 4 * 1024;
constexpr size_t FULL_ROOM = 80 * 1024;

// A value, or null where there is none: a whole number, a yes or no, a text.
template <typename T> void put_optional(json_writer &w, const std::optional<T> &v)
{
    if (v) {
        w.put_unsigned(*v);
    } else {
        w.put_null();
    }
}

void put_optional(json_writer &w, const std::optional<bool> &v)
{
    if (v) {
        w.put_bool(*v);
    } else {
        w.put_null();
    }
}

void put_optional(json_writer &w, const std::optional<std::string> &v)
{
    if (v) {
        w.put_string(*v);
    } else {
        w.put_null();
    }
}

// Every object below is written member by member in the order the document has always
// held them, by key.
void put_checksum(json_writer &w, const run::checksum_check &c)
{
    w.open_object();
    w.put_key("checked");
    w.put_bool(c.checked);
    w.put_key("computed");
    put_optional(w, c.computed);
    w.put_key("enable_byte");
    put_optional(w, c.enable_byte);
    w.put_key("name");
    w.put_string(c.span->name);
    w.put_key("stored");
    put_optional(w, c.stored);
    w.close_object();
}

void put_block(json_writer &w, const run::judged_dump &d, const run::block_judgement &b,
               json_detail detail)
{
    w.open_object();
    w.put_key("block");
    w.put_string(b.layout->key);
    if (detail.checks) {
        w.put_key("checksums");
        w.open_array();
        for (size_t i = 0; i < b.sum_count; ++i) {
            put_checksum(w, b.sums[i]);
        }
        w.close_array();
        w.put_key("error_bit");
        w.put_unsigned(b.layout->error_bit);
    }
    w.put_key("error_bit_set");
    put_optional(w, b.error_bit_set);
    w.put_key("flag");
    put_optional(w, b.flag);
    if (detail.checks) {
        w.put_key("in_dump");
        w.put_bool(b.in_dump());
        w.put_key("title");
        w.put_string(b.layout->title);
    }
    if (b.verdict == hostemu::block_verdict::corrupt) {
        w.put_key("unverified");
        fields::put_stored_json(w, *b.layout, d.run->image, detail.cells);
    }
    w.put_key("verdict");
    w.put_string(verdict_name(b.verdict));
    w.close_object();
}

void put_reads(json_writer &w, const hostemu::eeprom_access &access)
{
    w.open_array();
    for (const hostemu::eeprom_read &r : access.reads) {
        w.open_object();
        w.put_key("delivered");
        w.put_unsigned(r.delivered);
        w.put_key("register_address");
        w.put_unsigned(r.register_address);
        w.put_key("requested");
        w.put_unsigned(r.requested);
        w.put_key("slave_address");
        w.put_unsigned(r.slave_address);
        w.close_object();
    }
    w.close_array();
}

void put_export(json_writer &w, const device::export_state &ex)
{
    // What the emulated host saw of the run's open and writes: "opened" null when the
    // run made none (the block not valid), "open_error" only after a failed one,
    // "bytes_written" and "same_file" only after one that succeeded.
    w.open_object();
    w.put_key("bytes_written");
    if (ex.opened) {
        w.put_integer(ex.bytes_written);
    } else {
        w.put_null();
    }
    w.put_key("exists");
    w.put_bool(ex.size.has_value());
    w.put_key("open_error");
    if (ex.open_attempted && !ex.opened) {
        w.put_string(ex.open_error);
    } else {
        w.put_null();
    }
    w.put_key("opened");
    if (ex.open_attempted) {
        w.put_bool(ex.opened);
    } else {
        w.put_null();
    }
    w.put_key("path");
    w.put_string(files::path_text(ex.path));
    w.put_key("same_file");
    if (ex.opened) {
        w.put_bool(ex.same_file);
    } else {
        w.put_null();
    }
    w.put_key("size");
    put_optional(w, ex.size);
    w.put_key("written_by_this_run");
    w.put_bool(ex.written_by_this_run);
    w.close_object();
}

static_assert(std::string_view(hostemu::STATUS_PROPERTY) <
              std::string_view(hostemu::STATUS_VALUE_PROPERTY));

void put_status(json_writer &w, const device::state &device)
{
    w.open_object();
    w.put_key(hostemu::STATUS_PROPERTY);
    put_optional(w, device.status);
    w.put_key(hostemu::STATUS_VALUE_PROPERTY);
    put_optional(w, device.status_value);
    w.close_object();
}

// What a judged dump's members are written from, and where its holes go.
struct run_source {
    const run::judged_dump &d;
    json_detail detail;
    bool indented = false; // as inspect's document writes it
    piece &out;
    const more_member *more = nullptr; // a member beside the run's own, if any
};

// One member of a judged dump's object: a block's decoded values under its key, or one
// of the run's own members.
struct run_member {
    std::string_view key;
    bool (*present)(const run_source &s);             // null: always there
    void (*put)(json_writer &w, const run_source &s); // null: the block's values
    const hostemu::block_layout *block;
};

bool log_present(const run_source &s)
{
    return s.detail.log && s.d.run->log_kept;
}

void put_log(json_writer &w, const run_source &s)
{
    w.open_array();
    for (const run::log_entry &e : s.d.run->log) {
        w.open_object();
        w.put_key("prio");
        w.put_integer(e.prio);
        w.put_key("tag");
        w.put_string(e.tag);
        w.put_key("text");
        w.put_string(e.text);
        w.close_object();
    }
    w.close_array();
}

void put_properties_set(json_writer &w, const run_source &s)
{
    w.open_array();
    for (const auto &[name, value] : s.d.run->properties_set) {
        w.open_object();
        w.put_key("name");
        w.put_string(name);
        w.put_key("value");
        w.put_string(value);
        w.close_object();
    }
    w.close_array();
}

void put_items(json_writer &w, const run_source &s)
{
    w.open_array();
    for (const uint32_t item : s.d.run->record->calibration_items) {
        w.put_unsigned(item);
    }
    w.close_array();
}

void put_blocks(json_writer &w, const run_source &s)
{
    w.open_array();
    for (const run::block_judgement &b : s.d.blocks) {
        put_block(w, s.d, b, s.detail);
    }
    w.close_array();
}

// The device's state after the run goes where these stand: a hole each.
void put_export_hole(json_writer &w, const run_source &s)
{
    w.put_placeholder();
    s.out.add_hole(s.indented ? device_part::export_json_document : device_part::export_json);
}

void put_status_hole(json_writer &w, const run_source &s)
{
    w.put_placeholder();
    s.out.add_hole(s.indented ? device_part::status_json_document : device_part::status_json);
}

// The run's own members; a block's values sit between them by their keys.
const run_member RUN_MEMBERS[] = {
    {"blocks", nullptr, put_blocks, nullptr},
    {"bytes_past_image_ignored", nullptr,
     [](json_writer &w, const run_source &s) { w.put_bool(s.d.dump->bytes_ignored); }, nullptr},
    {"bytes_read", nullptr,
     [](json_writer &w, const run_source &s) { w.put_unsigned(s.d.run->image.size()); }, nullptr},
    {"dump", nullptr,
     [](json_writer &w, const run_source &s) { w.put_string(files::path_text(s.d.dump->path)); },
     nullptr},
    {"dump_size", nullptr,
     [](json_writer &w, const run_source &s) { w.put_unsigned(s.d.dump->size()); }, nullptr},
    {"error_mask", nullptr,
     [](json_writer &w, const run_source &s) { put_optional(w, s.d.error_mask); }, nullptr},
    {"export", nullptr, put_export_hole, nullptr},
    {"file_size", nullptr,
     [](json_writer &w, const run_source &s) { put_optional(w, s.d.dump->file_size); }, nullptr},
    {"items", nullptr, put_items, nullptr},
    {"library_build", nullptr,
     [](json_writer &w, const run_source &s) {
         if (s.d.run->build != nullptr) {
             w.put_string(s.d.run->build);
         } else {
             w.put_null();
         }
     },
     nullptr},
    {"log", log_present, put_log, nullptr},
    {"log_lines_lost", log_present,
     [](json_writer &w, const run_source &s) { w.put_unsigned(s.d.run->log_lines_lost); }, nullptr},
    {"power_down_steps", nullptr,
     [](json_writer &w, const run_source &s) { w.put_unsigned(s.d.run->access.power_down_steps); },
     nullptr},
    {"power_up_steps", nullptr,
     [](json_writer &w, const run_source &s) { w.put_unsigned(s.d.run->access.power_up_steps); },
     nullptr},
    {"properties_set", nullptr, put_properties_set, nullptr},
    {"published", nullptr,
     [](json_writer &w, const run_source &s) { put_optional(w, s.d.published); }, nullptr},
    {"reads", nullptr, [](json_writer &w, const run_source &s) { put_reads(w, s.d.run->access); },
     nullptr},
    {"short_image_logged", nullptr,
     [](json_writer &w, const run_source &s) { w.put_bool(s.d.short_image_logged); }, nullptr},
    {"status", nullptr, put_status_hole, nullptr},
};

// The run's members and each block's that the JSON shows, by key: made once.
const std::vector<run_member> &run_members()
{
    static const std::vector<run_member> members = [] {
        std::vector<run_member> out(std::begin(RUN_MEMBERS), std::end(RUN_MEMBERS));
        for (const hostemu::block_layout &b : hostemu::blocks()) {
            if (fields::block_shows(b, hostemu::SHOWN_JSON)) {
                out.push_back({b.key, nullptr, nullptr, &b});
            }
        }
        std::ranges::sort(out, {}, &run_member::key);
        return out;
    }();
    return members;
}

// Each block's decoded values under its key, null unless the block is valid.
void put_section(json_writer &w, const run_source &s, const hostemu::block_layout &b)
{
    if (!s.d.block(b).valid()) {
        w.put_null();
        return;
    }
    fields::put_decoded_json(w, b, s.d.sources(), s.d.figures, s.detail.cells);
}

void put_more(json_writer &w, const more_member &more)
{
    w.put_key(more.key);
    more.put(w);
}

void put_run(json_writer &w, const run_source &s)
{
    w.open_object();
    bool more_put = s.more == nullptr;
    for (const run_member &m : run_members()) {
        if (m.present != nullptr && !m.present(s)) {
            continue;
        }
        if (!more_put && s.more->key < m.key) {
            put_more(w, *s.more);
            more_put = true;
        }
        w.put_key(m.key);
        if (m.block != nullptr) {
            put_section(w, s, *m.block);
        } else {
            m.put(w, s);
        }
    }
    if (!more_put) {
        put_more(w, *s.more);
    }
    w.close_object();
}

// inspect's document: its own members this far in, each run under DOCUMENT_MARGIN and
// its members two deeper.
constexpr unsigned DOCUMENT_MEMBER_MARGIN = 2;
constexpr unsigned DOCUMENT_MARGIN = 4;
constexpr unsigned MEMBER_MARGIN = DOCUMENT_MARGIN + 2;

// A member's value of inspect's document, as nlohmann writes it there.
void put_document_member(std::string &out, const json &v)
{
    json_writer w(out, true, DOCUMENT_MEMBER_MARGIN);
    w.put_json(v);
    w.finish();
}

} // namespace

piece run_json_line(const run::judged_dump &d, json_detail detail, const more_member *more)
{
    piece out;
    out.text.reserve(detail.cells ? FULL_ROOM : LINE_ROOM);
    json_writer w(out.text, false);
    put_run(w, {d, detail, false, out, more});
    w.finish();
    out.text += '\n';
    return out;
}

piece run_json_element(const run::judged_dump &d, json_detail detail)
{
    piece out;
    out.text.reserve(detail.cells ? FULL_ROOM : LINE_ROOM);
    out.text.append(DOCUMENT_MARGIN, ' ');
    json_writer w(out.text, true, DOCUMENT_MARGIN);
    put_run(w, {d, detail, true, out});
    w.finish();
    return out;
}

void append_device_json(std::string &out, device_part part, const device::state &device)
{
    const bool indented =
        part == device_part::export_json_document || part == device_part::status_json_document;
    json_writer w(out, indented, indented ? MEMBER_MARGIN : 0);
    switch (part) {
    case device_part::export_json:
    case device_part::export_json_document:
        put_export(w, device.exported);
        break;
    case device_part::status_json:
    case device_part::status_json_document:
        put_status(w, device);
        break;
    default:
        throw std::logic_error("no JSON for that part of the device");
    }
    w.finish();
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

void inspect_document::add_run(std::string_view element)
{
    out_.write(first_ ? "\n" : ",\n", element);
    first_ = false;
}

void inspect_document::add_input_error(const json &error)
{
    input_errors_.push_back(error);
}

void inspect_document::finish(const json &summary, int exit_status)
{
    std::string text(first_ ? "]" : "\n  ]");
    text += ",\n  \"input_errors\": ";
    put_document_member(text, input_errors_);
    text += ",\n  \"summary\": ";
    put_document_member(text, summary);
    text += ",\n  \"exit_status\": " + std::to_string(exit_status) + "\n}\n";
    out_.write(text);
}

} // namespace report
