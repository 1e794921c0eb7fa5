// A judged dump's record: written part by part, read back in the same order.
#include "sinks/dump_record.h"

#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "fields/json_writer.h"
#include "report/json.h"
#include "report/piece.h"

namespace sinks {
namespace {

// The record's parts that are the library's and the tool's: all but the host's own
// 58 KiB in the middle, which nothing writes or reads.
constexpr size_t HOST_MIDDLE_OFFSET = offsetof(calibration_record, host_bytes_14588_73919);
constexpr size_t PDAF_PART_OFFSET = offsetof(calibration_record, VersionNum);
// Guards the two-part copy in put_run and take_run: a member or padding between the host's bytes
// and VersionNum would otherwise be dropped from the record unnoticed.
static_assert(PDAF_PART_OFFSET ==
              HOST_MIDDLE_OFFSET + sizeof(calibration_record::host_bytes_14588_73919));

static_assert(std::is_trivially_copyable_v<run::block_judgement>);
static_assert(std::is_trivially_copyable_v<hostemu::eeprom_read>);
static_assert(std::is_trivially_copyable_v<hostemu::export_seen>);
static_assert(std::is_trivially_copyable_v<hostemu::kept_export>);

// Appends the object's bytes as they lie in memory, with no type tag or padding to align the next
// part. The reader must therefore ask for a type of the same width; a wider one would swallow the
// start of the next part.
template <typename T> void put_value(std::string &out, const T &v)
{
    static_assert(std::is_trivially_copyable_v<T>);
    out.append(reinterpret_cast<const char *>(&v), sizeof v);
}

// The size goes first as 64 bits, then the bytes: "ok" takes ten bytes, eight for the length 2 and
// two for the letters. Empty data leaves just the eight.
void put_bytes(std::string &out, const void *data, size_t size)
{
    put_value(out, static_cast<uint64_t>(size));
    out.append(static_cast<const char *>(data), size);
}

void put_text(std::string &out, std::string_view text)
{
    put_bytes(out, text.data(), text.size());
}

// The stored length counts bytes, not elements: three elements of 4 bytes are stored with length
// 12, and record_reader::vector divides it back.
template <typename T> void put_vector(std::string &out, const std::vector<T> &v)
{
    static_assert(std::is_trivially_copyable_v<T>);
    put_bytes(out, v.data(), v.size() * sizeof(T));
}

// A bool says whether a value follows; when it is false nothing else is written, so the reader
// must test it before taking the value.
template <typename T> void put_optional(std::string &out, const std::optional<T> &v)
{
    put_value(out, v.has_value());
    if (v) {
        put_value(out, *v);
    }
}

void put_optional_text(std::string &out, const std::optional<std::string> &v)
{
    put_value(out, v.has_value());
    if (v) {
        put_text(out, *v);
    }
}

// The parts of a record in the order they were put; std::logic_error where one runs
// past the end.
class record_reader {
  public:
    // Only a view is held: the record's bytes must outlive the reader and each view that bytes()
    // returns.
    explicit record_reader(std::string_view data) : data_(data) {}

    template <typename T> T value()
    {
        // Copied out rather than read through a cast pointer, because a part can start at any
        // offset, whatever alignment T needs.
        T v{};
        std::memcpy(&v, take(sizeof v), sizeof v);
        return v;
    }
    std::string_view bytes()
    {
        const auto size = static_cast<size_t>(value<uint64_t>());
        return {take(size), size};
    }
    template <typename T> void vector(std::vector<T> &out)
    {
        const std::string_view b = bytes();
        // A length that leaves a part of an element over, such as 10 bytes for 4-byte elements, is
        // refused before the vector is resized.
        if (b.size() % sizeof(T) != 0) {
            throw std::logic_error("a dump record's array of a size no element divides");
        }
        out.resize(b.size() / sizeof(T));
        std::memcpy(out.data(), b.data(), b.size());
    }
    template <typename T> std::optional<T> optional()
    {
        if (!value<bool>()) {
            return std::nullopt;
        }
        return value<T>();
    }
    std::optional<std::string> optional_text()
    {
        if (!value<bool>()) {
            return std::nullopt;
        }
        return std::string(bytes());
    }
    void raw(void *to, size_t size) { std::memcpy(to, take(size), size); }
    void expect_end() const
    {
        if (at_ != data_.size()) {
            throw std::logic_error("a dump record runs on past its parts");
        }
    }

  private:
    const char *take(size_t size)
    {
        // at_ never passes the end, so the subtraction cannot wrap, whereas at_ + size could with
        // a huge stored length. With 20 bytes and at_ at 12, a size of 8 is taken and a size of 9
        // throws.
        if (size > data_.size() - at_) {
            throw std::logic_error("a dump record that ends early");
        }
        const char *p = data_.data() + at_;
        at_ += size;
        return p;
    }

    std::string_view data_;
    size_t at_ = 0;
};

// Must stay in step with take_outcome, part for part, and come first in the record, since
// get_record_outcome starts reading at byte 0.
void put_outcome(std::string &out, const lot::entry &e)
{
    const run::judged_dump &d = *e.judged;
    put_optional_text(out, d.published);
    put_optional(out, d.error_mask);
    for (const run::block_judgement &b : d.blocks) {
        put_value(out, b.verdict);
    }
    put_optional(out, e.limits != nullptr ? std::optional<bool>(e.passed()) : std::nullopt);
    // This flag and the text after it have the layout of put_optional_text, which is how
    // take_outcome reads them back with optional_text().
    put_value(out, e.limits != nullptr);
    if (e.limits != nullptr) {
        std::string limits;
        fields::json_writer w(limits, false);
        lot::put_limits_json(w, *e.limits);
        w.finish();
        put_text(out, limits);
    }
}

record_outcome take_outcome(record_reader &in)
{
    record_outcome o;
    o.published = in.optional_text();
    o.error_mask = in.optional<uint32_t>();
    for (hostemu::block_verdict &v : o.verdicts) {
        v = in.value<hostemu::block_verdict>();
    }
    o.passed = in.optional<bool>();
    o.limits_json = in.optional_text();
    return o;
}

// Must stay in step with take_run. The lines' formats and device_record are not written, so both
// are empty in a run read back.
void put_run(std::string &out, const run::result &r)
{
    // A null build name is stored as an empty text, which take_run turns back into null.
    put_text(out, r.build != nullptr ? r.build : "");
    put_value(out, r.access.power_up_steps);
    put_value(out, r.access.power_down_steps);
    put_vector(out, r.access.reads);
    put_vector(out, r.image);
    const auto *record = reinterpret_cast<const char *>(r.record.get());
    out.append(record, HOST_MIDDLE_OFFSET);
    out.append(record + PDAF_PART_OFFSET, sizeof(calibration_record) - PDAF_PART_OFFSET);
    put_value(out, r.log_kept);
    put_value(out, static_cast<uint64_t>(r.log.size()));
    for (const run::log_entry &line : r.log) {
        put_value(out, line.prio);
        put_text(out, line.tag);
        put_text(out, line.text);
    }
    put_value(out, static_cast<uint64_t>(r.log_lines_lost));
    put_value(out, static_cast<uint64_t>(r.properties_set.size()));
    for (const auto &[name, value] : r.properties_set) {
        put_text(out, name);
        put_text(out, value);
    }
    put_value(out, r.export_seen);
    put_value(out, r.exported.has_value());
    if (r.exported) {
        put_value(out, r.exported->size);
        put_vector(out, r.exported->bytes);
    }
    put_optional(out, r.export_after);
}

void take_run(record_reader &in, dump_record &d)
{
    run::result &r = d.run;
    d.build = in.bytes();
    // r.build points into d.build's own characters, so d.build must not be changed, nor d moved,
    // while the run is in use.
    r.build = d.build.empty() ? nullptr : d.build.c_str();
    r.access.power_up_steps = in.value<uint32_t>();
    r.access.power_down_steps = in.value<uint32_t>();
    in.vector(r.access.reads);
    in.vector(r.image);
    auto *record = reinterpret_cast<char *>(r.record.get());
    in.raw(record, HOST_MIDDLE_OFFSET);
    in.raw(record + PDAF_PART_OFFSET, sizeof(calibration_record) - PDAF_PART_OFFSET);
    r.record->raw_buffer = nullptr; // lent for the run only
    r.log_kept = in.value<bool>();
    r.log.resize(static_cast<size_t>(in.value<uint64_t>()));
    for (run::log_entry &line : r.log) {
        line.prio = in.value<int>();
        line.tag = in.bytes();
        line.text = in.bytes();
    }
    r.log_lines_lost = static_cast<size_t>(in.value<uint64_t>());
    r.properties_set.resize(static_cast<size_t>(in.value<uint64_t>()));
    for (auto &[name, value] : r.properties_set) {
        name = in.bytes();
        value = in.bytes();
    }
    r.export_seen = in.value<hostemu::export_seen>();
    // Mirrors the flag, size and bytes that put_run writes one by one, as contents holding a
    // vector cannot go through put_optional.
    if (in.value<bool>()) {
        r.exported.emplace();
        r.exported->size = in.value<uint64_t>();
        in.vector(r.exported->bytes);
    }
    r.export_after = in.optional<hostemu::kept_export>();
}

} // namespace

// Needs e.judged with its dump and run set, as all three are dereferenced. No total length is
// written, so the caller must keep track of where each appended record ends.
void put_dump_record(std::string &out, const lot::entry &e, bool full)
{
    const run::judged_dump &d = *e.judged;
    put_outcome(out, e);
    put_value(out, full);
    put_text(out, d.dump->path);
    put_vector(out, d.dump->bytes);
    put_optional(out, d.dump->file_size);
    put_value(out, d.dump->bytes_ignored);
    put_run(out, *d.run);
    // Copied whole, with the pointers to layouts and checksum spans as plain addresses. They hold
    // only in a process where those objects lie at the same place, such as this one or its fork.
    put_value(out, d.blocks);
    put_value(out, d.short_image_logged);
    put_value(out, d.figures);
}

// Stops after the leading parts and leaves out expect_end(), because the rest of the record
// normally follows.
record_outcome get_record_outcome(std::string_view data)
{
    record_reader in(data);
    return take_outcome(in);
}

std::unique_ptr<dump_record> get_dump_record(std::string_view data)
{
    record_reader in(data);
    const record_outcome o = take_outcome(in);
    // Made on the heap before the pointers into it are set, so that judged.dump, judged.run and
    // run.build stay right when the unique_ptr is handed on.
    auto d = std::make_unique<dump_record>();
    d->full = in.value<bool>();
    d->dump.path = in.bytes();
    in.vector(d->dump.bytes);
    d->dump.file_size = in.optional<uintmax_t>();
    d->dump.bytes_ignored = in.value<bool>();
    take_run(in, *d);
    run::judged_dump &j = d->judged;
    j.dump = &d->dump;
    j.run = &d->run;
    j.blocks = in.value<decltype(j.blocks)>();
    j.short_image_logged = in.value<bool>();
    j.figures = in.value<decltype(j.figures)>();
    // The status and the mask are stored once, in the outcome, and are put back into the judgement
    // from there.
    j.published = o.published;
    j.error_mask = o.error_mask;
    if (o.limits_json) {
        d->limits = nlohmann::json::parse(*o.limits_json);
    }
    // Trailing bytes throw, so data must be exactly one record, not several appended one after
    // another.
    in.expect_end();
    return d;
}

std::string record_json(const dump_record &r, const device::state &device)
{
    const report::json_detail detail = r.full ? report::FULL_DETAIL : report::json_detail{};
    // Stays empty when no limits were checked; run_json_line then gets a null pointer in place of
    // the extra member.
    std::optional<report::more_member> limits;
    if (r.limits) {
        limits.emplace(
            report::more_member{"limits", [&](fields::json_writer &w) { w.put_json(*r.limits); }});
    }
    const report::piece line = report::run_json_line(r.judged, detail, limits ? &*limits : nullptr);
    return report::filled(line, device);
}

} // namespace sinks
