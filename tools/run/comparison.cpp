// Comparing two runs part by part.
#include "run/comparison.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>

#include "log_stub.h"
#include "record_layouts.h"

namespace run {
namespace {

using hostemu::part_kind;
using hostemu::record_part;

constexpr const char NO_LINE[] = "(no line)";
constexpr const char NOTHING[] = "(nothing)";

std::string format(const char *fmt, auto... args)
{
    // Longer text is cut at 159 characters, so lists, property values and log lines are joined as
    // strings outside this function, and only short pieces of bounded length are formatted here.
    char text[160];
    std::snprintf(text, sizeof text, fmt, args...);
    return text;
}

// Takes the last byte first, so that it ends up highest: the bytes 34 12 give 0x1234. Holds at
// most four bytes; with more, the high ones would be shifted out.
uint32_t little_endian(std::span<const uint8_t> b)
{
    uint32_t v = 0;
    for (size_t i = b.size(); i-- > 0;) {
        v = v << 8 | b[i];
    }
    return v;
}

// One element of a part as the record holds it (native order, little-endian).
std::string element_text(part_kind kind, std::span<const uint8_t> b)
{
    // The value is widened with zeros, so the signed kinds must be cast back to their own width
    // before printing: the s16 bytes ff ff are 65535 here and -1 after the cast.
    const uint32_t v = little_endian(b);
    switch (kind) {
    case part_kind::u16:
    case part_kind::u32:
        return format("%u (0x%x)", v, v);
    case part_kind::s16:
        return format("%d", static_cast<int>(static_cast<int16_t>(v)));
    case part_kind::s32:
        return format("%d", static_cast<int>(static_cast<int32_t>(v)));
    case part_kind::f32: {
        float f = 0;
        // Copies the bits rather than converting the number. Nine digits tell any two finite
        // floats apart, and the hex form also separates NaNs that differ only in their bits.
        std::memcpy(&f, &v, sizeof f);
        return format("%.9g (0x%08x)", static_cast<double>(f), v);
    }
    case part_kind::host:
    case part_kind::pointer:
        break;
    }
    return format("0x%02x", v);
}

// Gives the record in the device's layout whichever build ran. An empty device_record means the
// native record is converted instead, so r.record must then be set.
std::vector<uint8_t> device_bytes(const result &r)
{
    return r.device_record.empty() ? hostemu::record_to_device(*r.record) : r.device_record;
}

// The part's elements that differ: how many, and the first of them.
void compare_part(const record_part &p, std::span<const uint8_t> a, std::span<const uint8_t> b,
                  std::vector<difference> &out)
{
    // Host and pointer parts are compared byte by byte, the other kinds by whole elements, so that
    // a number with two changed bytes counts as one difference and is shown as a number.
    const bool bytes = p.kind == part_kind::host || p.kind == part_kind::pointer;
    const size_t step = bytes ? 1 : hostemu::element_size(p);
    const size_t elements = p.size / step;
    size_t differing = 0;
    size_t first = 0;
    for (size_t i = 0; i < elements; ++i) {
        // The count rises only when the bytes differ, as the right side of the && is not evaluated
        // otherwise; first is therefore set once, at the lowest differing element.
        if (std::memcmp(a.data() + i * step, b.data() + i * step, step) != 0 && differing++ == 0) {
            first = i;
        }
    }
    if (differing == 0) {
        return;
    }
    // The offset is in the device's record. For a part of u16 at 400 whose element 2 is the first
    // to differ, at is 404 and the place reads as the name, then "[2] (bytes 404..405)".
    const size_t at = p.device_offset + first * step;
    std::string where = p.name;
    // A single element needs no index, and in a byte part the byte offset already says which one
    // it is.
    if (elements > 1 && !bytes) {
        where += format("[%zu]", first);
    }
    where += step > 1 ? format(" (bytes %zu..%zu)", at, at + step - 1) : format(" (byte %zu)", at);
    if (differing > 1) {
        where +=
            format(", %zu of %zu %s differ", differing, elements, step > 1 ? "elements" : "bytes");
    }
    const part_kind shown = p.kind == part_kind::pointer ? part_kind::host : p.kind;
    out.push_back({difference_kind::record, where,
                   element_text(shown, a.subspan(first * step, step)),
                   element_text(shown, b.subspan(first * step, step))});
}

void compare_records(const result &first, const result &second, std::vector<difference> &out)
{
    // Both records are brought to the device's layout first, since the offsets and sizes in
    // record_parts are applied to both alike. Each part must lie within both arrays: subspan does
    // not check it.
    const std::vector<uint8_t> a = device_bytes(first);
    const std::vector<uint8_t> b = device_bytes(second);
    for (const record_part &p : hostemu::record_parts()) {
        compare_part(p, std::span(a).subspan(p.device_offset, p.size),
                     std::span(b).subspan(p.device_offset, p.size), out);
    }
}

// The first byte at which two byte strings differ, and how many differ where both have
// bytes (their sizes are the caller's to compare).
void compare_bytes(difference_kind kind, const std::string &what, std::span<const uint8_t> a,
                   std::span<const uint8_t> b, std::vector<difference> &out)
{
    // Bytes beyond the shorter string are neither compared nor counted, so a string that merely
    // continues the other yields nothing here.
    const size_t common = std::min(a.size(), b.size());
    size_t differing = 0;
    size_t first = 0;
    for (size_t i = 0; i < common; ++i) {
        if (a[i] != b[i] && differing++ == 0) {
            first = i;
        }
    }
    // A count above zero also proves that both strings have a byte at first, which makes the two
    // lookups below valid.
    if (differing > 0) {
        out.push_back(
            {kind, what + format(" byte %zu, %zu of %zu bytes differ", first, differing, common),
             format("0x%02x", a[first]), format("0x%02x", b[first])});
    }
}

void compare_read(const result &first, const result &second, std::vector<difference> &out)
{
    const hostemu::eeprom_access &a = first.access;
    const hostemu::eeprom_access &b = second.access;
    auto steps = [](const hostemu::eeprom_access &x) {
        return format("power-up %u, power-down %u step(s)", x.power_up_steps, x.power_down_steps);
    };
    // The texts themselves are compared, so a difference is reported exactly when the reader would
    // see one.
    if (steps(a) != steps(b)) {
        out.push_back({difference_kind::read, "power steps", steps(a), steps(b)});
    }
    // Joins the reads in the order they were made, so the same reads in another order count as a
    // difference. Each read is formatted by itself, which keeps the length limit of format from
    // cutting the list.
    auto reads = [](const hostemu::eeprom_access &x) {
        std::string t;
        for (const hostemu::eeprom_read &r : x.reads) {
            t += format("%sslave 0x%02x from %u: %u of %u", t.empty() ? "" : "; ", r.slave_address,
                        r.register_address, r.delivered, r.requested);
        }
        return t.empty() ? std::string(NOTHING) : t;
    };
    if (reads(a) != reads(b)) {
        out.push_back({difference_kind::read, "reads", reads(a), reads(b)});
    }
    if (first.image.size() != second.image.size()) {
        out.push_back({difference_kind::read, "bytes lent", std::to_string(first.image.size()),
                       std::to_string(second.image.size())});
    }
    // Runs even when the sizes differ, and then covers the bytes both images have.
    compare_bytes(difference_kind::read, "lent image", first.image, second.image, out);
}

std::string line_text(const result &r, size_t i)
{
    if (i >= r.log.size()) {
        return NO_LINE;
    }
    const log_entry &e = r.log[i];
    std::string text = e.text;
    // Trailing newlines are dropped, so a message logged with one equals the same message logged
    // without.
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return std::string(1, log_stub_priority_letter(e.prio)) + "/" + e.tag + ": " + text;
}

void compare_logs(const result &first, const result &second, std::vector<difference> &out)
{
    const size_t lines = std::max(first.log.size(), second.log.size());
    for (size_t i = 0; i < lines; ++i) {
        const std::string a = line_text(first, i);
        const std::string b = line_text(second, i);
        if (a != b) {
            out.push_back({difference_kind::log, format("line %zu", i + 1), a, b});
        }
    }
    // Lost lines are not in the log vector, so two logs can agree line by line and still differ in
    // this count.
    if (first.log_lines_lost != second.log_lines_lost) {
        out.push_back({difference_kind::log, "lines lost", std::to_string(first.log_lines_lost),
                       std::to_string(second.log_lines_lost)});
    }
}

void compare_properties(const result &first, const result &second, std::vector<difference> &out)
{
    // The properties are compared as a sequence of settings, not as a final state: the same values
    // set in another order are reported, and a property set twice takes two places.
    const size_t count = std::max(first.properties_set.size(), second.properties_set.size());
    auto text = [](const result &r, size_t i) {
        return i < r.properties_set.size()
                   ? r.properties_set[i].first + " = " + r.properties_set[i].second
                   : std::string(NOTHING);
    };
    for (size_t i = 0; i < count; ++i) {
        if (text(first, i) != text(second, i)) {
            out.push_back({difference_kind::property, format("set %zu", i + 1), text(first, i),
                           text(second, i)});
        }
    }
}

std::string open_text(const hostemu::export_seen &s)
{
    if (!s.attempted) {
        return "not opened";
    }
    // The byte count is shown only for a successful open, the error only for a failed one.
    return s.opened ? format("opened, %ld bytes written", s.bytes_written)
                    : std::string("open failed: ") + std::strerror(s.open_error);
}

void compare_exports(const result &first, const result &second, std::vector<difference> &out)
{
    const std::string a = open_text(first.export_seen);
    const std::string b = open_text(second.export_seen);
    if (a != b) {
        out.push_back({difference_kind::export_file, "open and writes", a, b});
    }
    const std::optional<hostemu::export_contents> &x = first.exported;
    const std::optional<hostemu::export_contents> &y = second.exported;
    if (x.has_value() != y.has_value()) {
        out.push_back({difference_kind::export_file, "file after the run",
                       x ? "a file of " + std::to_string(x->size) + " bytes" : "none",
                       y ? "a file of " + std::to_string(y->size) + " bytes" : "none"});
        // Size and contents can be compared only when both runs left a file. Past this point
        // either both have one or neither does, so testing x alone is enough.
        return;
    }
    if (x && x->size != y->size) {
        out.push_back({difference_kind::export_file, "file size", std::to_string(x->size),
                       std::to_string(y->size)});
    }
    if (x) {
        compare_bytes(difference_kind::export_file, "file", x->bytes, y->bytes, out);
    }
}

// A size takes precedence over the other description, and with neither the place counts as holding
// nothing.
std::string place_text(const device::export_state &ex)
{
    if (ex.size) {
        return "a file of " + std::to_string(*ex.size) + " bytes";
    }
    return ex.other.empty() ? std::string(NOTHING) : ex.other;
}

// What the reports say of the export beyond the run's open and writes: whether the file
// there is the one the run opened, and what stands there.
void compare_export_states(const export_states &e, std::vector<difference> &out)
{
    // Whether the file is the same one has meaning only if both runs opened it; a run that did not
    // is already told apart by compare_exports.
    if (e.first.opened && e.second.opened && e.first.same_file != e.second.same_file) {
        auto text = [](bool same) {
            return std::string(same ? "the file the run opened" : "another file than it opened");
        };
        out.push_back({difference_kind::export_file, "file there after the run",
                       text(e.first.same_file), text(e.second.same_file)});
    }
    if (place_text(e.first) != place_text(e.second)) {
        out.push_back({difference_kind::export_file, "place after the run", place_text(e.first),
                       place_text(e.second)});
    }
}

} // namespace

comparison compare_runs(const result &first, const result &second, const export_states &exports)
{
    // The calls append to one list, so their order is the order of the report. None stops the
    // others: a difference in the read does not hide those that follow from it.
    comparison c;
    compare_read(first, second, c.differences);
    compare_records(first, second, c.differences);
    compare_logs(first, second, c.differences);
    compare_properties(first, second, c.differences);
    compare_exports(first, second, c.differences);
    compare_export_states(exports, c.differences);
    return c;
}

} // namespace run
