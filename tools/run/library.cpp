// Loading the library the way the host does, and one run on a dump.
#include "run/library.h"

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <span>
#include <system_error>

#include "cli/errors.h"
#include "fixed_names.h"
#include "host_wire.h"
#include "log_stub.h"
#include "property_stub.h"
#include "run/elf_header.h"

namespace run {
namespace {

// The record's parts the library writes, cleared before each run so that a field the
// library leaves alone reads the same whatever dump came before: everything from the
// item words up to the host's own 58 KiB in the middle, and the PDAF part after them.
// The host's bytes are neither written by the library nor read by the tool.
constexpr size_t CLEARED_FIRST_OFFSET = offsetof(calibration_record, calibration_items);
constexpr size_t HOST_MIDDLE_OFFSET = offsetof(calibration_record, host_bytes_14588_73919);
constexpr size_t PDAF_PART_OFFSET = offsetof(calibration_record, VersionNum);
static_assert(PDAF_PART_OFFSET ==
              HOST_MIDDLE_OFFSET + sizeof(calibration_record::host_bytes_14588_73919));

void clear_written_parts(calibration_record &record)
{
    auto *bytes = reinterpret_cast<uint8_t *>(&record);
    std::memset(bytes + CLEARED_FIRST_OFFSET, 0, HOST_MIDDLE_OFFSET - CLEARED_FIRST_OFFSET);
    std::memset(bytes + PDAF_PART_OFFSET, 0, sizeof record - PDAF_PART_OFFSET);
}

} // namespace

struct library::stand_in_calls {
    void (*log_set_mode)(log_stub_mode) = nullptr;
    void (*log_clear)() = nullptr;
    size_t (*log_count)() = nullptr;
    size_t (*log_dropped)() = nullptr;
    const log_stub_record *(*log_entry)(size_t) = nullptr;
    const char *const *(*log_formats)() = nullptr;
    void (*property_clear)() = nullptr;
    size_t (*property_count)() = nullptr;
    const property_stub_record *(*property_entry)(size_t) = nullptr;
};

namespace {

// A stand-in's function, by name, in the library's namespace.
template <typename F> void find_call(const hostemu::loaded_library &lib, const char *name, F &out)
{
    void *sym = lib.find(name);
    if (sym == nullptr) {
        throw cli::input_error(lib.path() + ": its stand-ins lack " + name);
    }
    std::memcpy(&out, &sym, sizeof out);
}

} // namespace

// Assigned into the lines of the last run, whose texts' room is taken again: a run
// logs about 150 lines, most longer than a string holds without an allocation.
void library::keep_log(result &out) const
{
    out.log.resize(stand_ins_->log_count());
    for (size_t i = 0; i < out.log.size(); ++i) {
        const log_stub_record *e = stand_ins_->log_entry(i);
        out.log[i].prio = e->prio;
        out.log[i].tag.assign(e->tag);
        out.log[i].text.assign(e->text);
    }
    out.log_lines_lost = stand_ins_->log_dropped();
}

std::filesystem::path own_folder()
{
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : exe.parent_path();
}

std::string library_path(const std::string &option)
{
    if (!option.empty()) {
        return option;
    }
    const std::filesystem::path here = own_folder();
    const std::filesystem::path installed =
        here / ZORBEL_OTP_LIBDIR_FROM_BINDIR / hostemu::LIBRARY_FILE;
    if (std::filesystem::exists(installed)) {
        return installed.lexically_normal().string();
    }
    return (here / ".." / "lib" / hostemu::LIBRARY_FILE).lexically_normal().string();
}

namespace {

// A link namespace of the library's own, behind the host-calls library, so that only
// its file calls reach the redirect. AddressSanitizer's runtime cannot be loaded a
// second time, as such a namespace needs it: a sanitized tool loads the library into
// its own namespace, its file calls bound to the process's (hostemu/process_calls.cpp),
// where the tool's own opens reach the redirect as well.
#ifdef ZORBEL_LIBRARY_IN_PROCESS
constexpr hostemu::link_namespace LIBRARY_NAMESPACE = hostemu::link_namespace::process;
#else
constexpr hostemu::link_namespace LIBRARY_NAMESPACE = hostemu::link_namespace::hosted;
#endif

} // namespace

library::library(const std::string &path, int device_root_fd)
    : lib_(cli::host_step([&] {
          return std::make_unique<hostemu::loaded_library>(
              path, hostemu::load_options{LIBRARY_NAMESPACE, nullptr});
      })),
      device_root_fd_(device_root_fd)
{
    auto calls = std::make_unique<stand_in_calls>();
    find_call(*lib_, "log_stub_set_mode", calls->log_set_mode);
    find_call(*lib_, "log_stub_clear", calls->log_clear);
    find_call(*lib_, "log_stub_count", calls->log_count);
    find_call(*lib_, "log_stub_dropped", calls->log_dropped);
    find_call(*lib_, "log_stub_entry", calls->log_entry);
    find_call(*lib_, "log_stub_formats", calls->log_formats);
    find_call(*lib_, "property_stub_clear", calls->property_clear);
    find_call(*lib_, "property_stub_count", calls->property_count);
    find_call(*lib_, "property_stub_entry", calls->property_entry);
    stand_ins_ = std::move(calls);
}

library::~library() = default;

void library::set_log_mode(int mode) const
{
    stand_ins_->log_set_mode(static_cast<log_stub_mode>(mode));
}

void library::run_quietly(const files::dump_file &dump, calibration_record &record,
                          std::vector<uint8_t> &image)
{
    (void)hostemu::read_eeprom(lib_->table(), dump.bytes, image);
    record.raw_buffer = image.empty() ? nullptr : image.data();
    record.raw_num_bytes = static_cast<int32_t>(image.size());
    lib_->format(&record);
    lib_->query_items(&record);
    record.raw_buffer = nullptr; // lent for the calls only
    stand_ins_->property_clear();
}

void library::run(const files::dump_file &dump, bool keep_log_texts, result &out, bool keep_export)
{
    out.build = OWN_BUILD_NAME;
    hostemu::read_eeprom(lib_->table(), dump.bytes, out.access, out.image);
    clear_written_parts(*out.record);
    // An exactly sized copy: a read past the lent bytes would show under a checker.
    out.record->raw_buffer = out.image.empty() ? nullptr : out.image.data();
    out.record->raw_num_bytes = static_cast<int32_t>(out.image.size());

    stand_ins_->log_set_mode(keep_log_texts ? LOG_STUB_CAPTURE : LOG_STUB_KEEP_FORMATS);
    stand_ins_->property_clear();
    (void)hostemu::take_redirect_counts();
    lib_->format(out.record.get());
    lib_->query_items(out.record.get());
    out.record->raw_buffer = nullptr;
    const hostemu::redirect_counts counts = hostemu::take_redirect_counts();
    out.export_seen = counts.seen;
    out.export_after = hostemu::export_kept()
                           ? std::optional<hostemu::kept_export>(hostemu::kept_export_state())
                           : std::nullopt;
    out.exported.reset();
    if (keep_export && counts.seen.opened && out.export_after) {
        // Kept in memory: the file is written once, at the end of the lot.
        const std::span<const uint8_t> kept = hostemu::kept_export_bytes();
        out.exported = hostemu::export_contents{out.export_after->size,
                                                std::vector<uint8_t>(kept.begin(), kept.end())};
    } else if (keep_export && counts.seen.opened) {
        out.exported =
            hostemu::read_export_contents(device_root_fd_, hostemu::wire::EXPORT_BYTES_MAX,
                                          counts.seen.device, counts.seen.inode);
    }
    out.device_record.clear();

    const char *const *formats = stand_ins_->log_formats();
    out.formats.assign(formats, formats + stand_ins_->log_count());
    out.log_kept = keep_log_texts;
    if (keep_log_texts) {
        keep_log(out);
    } else {
        out.log.clear();
        out.log_lines_lost = 0;
    }
    // Assigned into the pairs of the last run, whose texts' room is taken again.
    const size_t set = stand_ins_->property_count();
    out.properties_set.resize(set);
    for (size_t i = 0; i < set; ++i) {
        const property_stub_record *p = stand_ins_->property_entry(i);
        out.properties_set[i].first.assign(p->name);
        out.properties_set[i].second.assign(p->value);
    }
    stand_ins_->log_clear();
    stand_ins_->property_clear();
}

} // namespace run
