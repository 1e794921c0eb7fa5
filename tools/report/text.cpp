// The report's lines: the dump and its read, the blocks with their checksums and
// verdicts, each valid block's decoded fields in their bases, the items, the device.
#include "report/text.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "cli/counted.h"
#include "device_folder.h"
#include "fields/values.h"
#include "files/path_text.h"
#include "fixed_names.h"
#include "log_stub.h"
#include "reference_layout.h"
#include "report/html.h"

namespace report {
namespace {

using hostemu::dump_field;

// What each of the record's six item words stands for, in record order.
constexpr const char *ITEM_NAMES[] = {"dpc", "afc", "wbc", "lsc", "insensor", "ois"};

// Anything past 511 characters is cut, so text without a bound must be joined outside. The
// arguments pass through C varargs: a std::string has to be given as c_str().
std::string format(const char *fmt, auto... args)
{
    char text[512];
    std::snprintf(text, sizeof text, fmt, args...);
    return text;
}

// An empty optional prints as "--", which keeps a missing byte apart from a stored 0x00.
std::string hex_byte(const std::optional<uint8_t> &v)
{
    return v ? format("0x%02x", *v) : std::string("--");
}

std::string read_lines(const run::judged_dump &d)
{
    const files::dump_file &dump = *d.dump;
    // The name apart from the fixed-size formatting: a path may be as long as the system
    // takes.
    std::string out = "Dump " + files::shown_name(dump.path) + ": " +
                      cli::counted(dump.size(), "byte", "bytes") +
                      format(", %zu read\n", d.run->image.size());
    if (dump.bytes_ignored) {
        out += dump.file_size ? "  bytes past 4954 ignored\n"
                              : "  bytes past 4954 ignored (size unknown)\n";
    }
    // Delivered and requested are printed side by side so that a read which got fewer bytes than
    // it asked for shows.
    for (const hostemu::eeprom_read &r : d.run->access.reads) {
        out += format("  read slave 0x%02x from %u: %u of %u bytes\n", r.slave_address,
                      r.register_address, r.delivered, r.requested);
    }
    out += "  power-up " + cli::counted(d.run->access.power_up_steps, "step", "steps") +
           ", power-down " + cli::counted(d.run->access.power_down_steps, "step", "steps") + "\n";
    return out + "  build that judged: " + (d.run->build != nullptr ? d.run->build : "?") + "\n";
}

// One entry for each checksum of the block, joined by commas, such as "0x12/0x34" for stored 0x12
// and computed 0x34. Spans are named only when there are several.
std::string checksums(const run::block_judgement &b)
{
    std::string out;
    for (size_t i = 0; i < b.sum_count; ++i) {
        const run::checksum_check &c = b.sums[i];
        out += out.empty() ? "" : ", ";
        if (b.sum_count > 1) {
            out += std::string(c.span->name) + " ";
        }
        // A block outside the dump is tested first, so it shows "--" even where its check is also
        // off.
        if (!b.in_dump()) {
            out += "--";
        } else if (!c.checked) {
            out += "off";
        } else {
            out += hex_byte(c.stored) + "/" + hex_byte(c.computed);
        }
    }
    return out;
}

const char *bit_state(const std::optional<bool> &set)
{
    if (!set) {
        return "unknown";
    }
    return *set ? "set" : "clear";
}

std::string block_lines(const run::judged_dump &d)
{
    std::string out =
        "Blocks (flag, checksum stored/computed, verdict, bit in the published error mask):\n";
    for (const run::block_judgement &b : d.blocks) {
        // The widths are minimums: a longer checksum text is not cut but pushes the later columns
        // right. The temporary strings behind c_str() live until the whole statement ends, past
        // the call to format.
        out += format("  %-14s %-5s %-36s %-16s 0x%02x %s\n", b.layout->title,
                      hex_byte(b.flag).c_str(), checksums(b).c_str(), verdict_name(b.verdict),
                      b.layout->error_bit, bit_state(b.error_bit_set));
    }
    return out;
}

std::string unverified_lines(const run::judged_dump &d)
{
    std::string out;
    for (const run::block_judgement &b : d.blocks) {
        if (b.verdict != hostemu::block_verdict::corrupt) {
            continue;
        }
        // The heading is written with the first corrupt block, so a dump without one gets an empty
        // string and no section at all.
        if (out.empty()) {
            out = "Stored in blocks that failed their checksum (read by the tool, unverified):\n";
        }
        out += "  " + std::string(b.layout->title) + ": " +
               fields::stored_line(*b.layout, d.run->image) + "\n";
    }
    return out;
}

// "White balance: R/Gr 0.550342, ..." and a line for each mesh.
std::string decoded_lines(const run::judged_dump &d, const run::block_judgement &b)
{
    std::string head;
    std::string meshes;
    const hostemu::dump_sources src = d.sources();
    // Single values and meshes are gathered apart, so the values share the title's line and the
    // meshes follow, whatever the order of the fields. A field that is neither a mesh nor of count
    // 1 prints nothing.
    for (const dump_field &f : hostemu::fields_of(*b.layout)) {
        if ((f.shown & hostemu::SHOWN_REPORT) == 0 || !b.valid()) {
            continue;
        }
        if (hostemu::is_mesh(f)) {
            meshes += format("  %-10s %s\n", f.label,
                             fields::mesh_text(hostemu::decoded_mesh(f, src)).c_str());
        } else if (f.count == 1) {
            // The first value brings the space after the title's colon, the later ones a comma.
            head += (head.empty() ? " " : ", ") + std::string(f.label) + " " +
                    fields::decoded_text(f, src);
        }
    }
    // An invalid block had all its fields skipped above, so it ends as its title with "not
    // decoded". A valid block with meshes only keeps a bare title line above them.
    return capitalised(b.layout->title) + ":" + (b.valid() ? head : " not decoded") + "\n" + meshes;
}

std::string items_line(const calibration_record &rec)
{
    std::string out = "Items:";
    for (size_t i = 0; i < std::size(rec.calibration_items); ++i) {
        // An item word beyond the names prints as "?" with its value, so a longer record still
        // shows all its words.
        out += format("%s%s %u", i == 0 ? " " : ", ",
                      i < std::size(ITEM_NAMES) ? ITEM_NAMES[i] : "?", rec.calibration_items[i]);
    }
    return out + "\n";
}

std::string text_or_unset(const std::optional<std::string> &v)
{
    return v ? *v : std::string("(not set)");
}

// A kept property's value, and whether this run set it or an earlier one left it.
std::string property_line(const char *name, const std::optional<std::string> &kept,
                          bool by_this_run)
{
    // The origin is added only for a property that has a value; an unset one ends at "(not set)".
    return "Property " + std::string(name) + " = " + text_or_unset(kept) +
           (!kept         ? ""
            : by_this_run ? ", set by this run"
                          : ", left from an earlier run") +
           "\n";
}

// The export's place: its path, or where it is in the run's own root.
std::string export_place(const device::state &s)
{
    return s.temporary_root
               ? std::string(hostemu::EXPORT_FILE_BENEATH) + " in the temporary device root"
               : files::shown_name(s.exported.path);
}

// What the run did at the export's place, from what the emulated host saw of its open
// and writes; after what stands there.
std::string export_run_text(const device::export_state &ex)
{
    // The order of these tests matters: each rests on the ones before it having failed. Every text
    // brings its own leading punctuation, because export_line appends it directly to the place. A
    // run that never tried to open the export can only leave an older file there, or nothing.
    if (!ex.open_attempted) {
        return ex.size ? ", left from an earlier run" : "";
    }
    // With an older file in place this reads ", not written by this run; this run's open failed:
    // ..."; without one only the second half appears.
    if (!ex.opened) {
        return std::string(ex.size ? ", not written by this run" : "") +
               "; this run's open failed: " + ex.open_error;
    }
    // This comes before the byte counts are judged, because the bytes went into a different file
    // from the one now at the place and say nothing about its content.
    if (!ex.same_file) {
        return format(", not the file this run opened (and wrote %ld bytes into)",
                      ex.bytes_written);
    }
    if (ex.bytes_written == 0) {
        // Nothing was written, so whatever a file of non-zero size holds was there before this
        // run. An empty or absent file gets no such claim.
        return ex.size.value_or(0) != 0 ? ", opened by this run, nothing written: left from an "
                                          "earlier run"
                                        : ", opened by this run, nothing written";
    }
    // The size is cast to long to compare signed with signed. A count equal to the blob's size or
    // above it falls through to the plain "written by this run".
    if (ex.bytes_written < static_cast<long>(hostemu::DUALCAM_BLOB_SIZE)) {
        return format(", written by this run in part: %ld of %zu bytes", ex.bytes_written,
                      hostemu::DUALCAM_BLOB_SIZE);
    }
    return ", written by this run";
}

std::string export_line(const device::state &s)
{
    const device::export_state &ex = s.exported;
    // The path is never formatted: it may be longer than format's room.
    const std::string place = export_place(s);
    // Three cases: a known size means a file stands there; without a size, an empty "other" means
    // nothing does, and a filled one describes what was found instead.
    const std::string there = ex.size            ? place + format(", %ju bytes", *ex.size)
                              : ex.other.empty() ? "none at " + place
                                                 : place + ", " + ex.other;
    return "Export: " + there + export_run_text(ex) + "\n";
}

std::string published_line(const run::judged_dump &d)
{
    std::string out = "Published: " + text_or_unset(d.published);
    // The mask is added only when there is one, so a missing mask is not mistaken for 0x00.
    if (d.error_mask) {
        out += format(", error mask 0x%02x", *d.error_mask);
    }
    return out + "\n";
}

} // namespace

std::string logcat_line(int prio, const std::string &tag, const std::string &text)
{
    std::string line = std::string(1, log_stub_priority_letter(prio)) + "/" + tag + ": " + text;
    // The line holds at least the priority letter, the slash and the colon, so back() has a
    // character to read even when tag and text are empty. A text that brings its own newline does
    // not get a second one.
    if (line.back() != '\n') {
        line += '\n';
    }
    return line;
}

std::string log_lines(const run::judged_dump &d)
{
    std::string out;
    for (const run::log_entry &e : d.run->log) {
        out += logcat_line(e.prio, e.tag, e.text);
    }
    return out;
}

// Three lines, each ending in a newline. append_filled calls this for the report's hole and does
// the escaping for a page itself, so the text here stays plain.
std::string device_lines(const device::state &device)
{
    std::string out = export_line(device);
    out += property_line(hostemu::STATUS_PROPERTY, device.status, device.status_set_by_this_run);
    out += property_line(hostemu::STATUS_VALUE_PROPERTY, device.status_value,
                         device.status_value_set_by_this_run);
    return out;
}

piece text_report_piece(const run::judged_dump &d, device_part lines)
{
    piece out;
    out.text = read_lines(d) + block_lines(d) + unverified_lines(d);
    for (const run::block_judgement &b : d.blocks) {
        // The test is on the block's layout, not its verdict: an invalid block still gets its "not
        // decoded" line.
        if (fields::block_shows(*b.layout, hostemu::SHOWN_REPORT)) {
            out.text += decoded_lines(d, b);
        }
    }
    out.text += items_line(*d.run->record);
    // Escaping must come before add_hole. It can lengthen the text ("<" becomes "&lt;", one
    // character to four), and an offset taken earlier would then point to the wrong place.
    if (lines == device_part::report_lines_html) {
        out.text = escaped_html(out.text);
    }
    out.add_hole(lines);
    // The tail is escaped on its own, since escaping the whole text again would turn the "&" of
    // earlier escapes into new ones.
    const std::string tail = published_line(d);
    out.text += lines == device_part::report_lines_html ? escaped_html(tail) : tail;
    return out;
}

std::string text_report(const run::judged_dump &d, const device::state &device)
{
    // Uses the default part, report_lines, so this form is plain text and not fit for a page.
    return filled(text_report_piece(d), device);
}

} // namespace report
