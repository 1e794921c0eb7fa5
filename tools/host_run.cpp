// Loading the library the way the host does, and one host cycle on a dump.
#include "host_run.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "bounded_read.h"
#include "device_folder.h"
#include "fixed_names.h"
#include "input_error.h"
#include "log_stub.h"
#include "reference_layout.h"
#include "property_stub.h"

namespace host {
namespace {

// Falls back to the current folder when the link cannot be read, so a caller gets a folder either
// way.
std::filesystem::path own_folder()
{
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : exe.parent_path();
}

} // namespace

std::string default_library_path()
{
    const std::filesystem::path here = own_folder();
    const std::filesystem::path installed =
        here / ZORBEL_OTP_LIBDIR_FROM_BINDIR / hostemu::LIBRARY_FILE;
    if (std::filesystem::exists(installed)) {
        return installed.lexically_normal().string();
    }
    // Returned without a check that it exists, so a missing library shows when it is loaded. From
    // /opt/x/bin the path normalises to one in /opt/x/lib.
    return (here / ".." / "lib" / hostemu::LIBRARY_FILE).lexically_normal().string();
}

dump_file read_dump(const std::string &path)
{
    tool::bounded_bytes in = tool::read_bounded(path, hostemu::IMAGE_SIZE, "dump");
    return {path, std::move(in.bytes), in.size, in.more};
}

calibration_library::calibration_library(const std::string &path)
{
    // Rethrown as input_error, so a library that will not load reaches callers as the same type as
    // a bad input file.
    try {
        lib_ = std::make_unique<hostemu::loaded_library>(path);
    } catch (const hostemu::load_error &e) {
        throw tool::input_error(e.what());
    }
}

// Leaves the log mode as it was and, unlike run_lean and run, does not zero record: a field the
// library does not write keeps what the caller had there.
void calibration_library::run_quietly(const dump_file &dump, calibration_record &record,
                                      std::vector<uint8_t> &image)
{
    (void)hostemu::read_eeprom(lib_->table(), dump.bytes, image);
    // data() of an empty vector need not be null, so an empty image is passed explicitly as null
    // with a count of 0.
    record.raw_buffer = image.empty() ? nullptr : image.data();
    record.raw_num_bytes = static_cast<int32_t>(image.size());
    lib_->format(&record);
    lib_->query_items(&record);
    record.raw_buffer = nullptr; // lent for the calls only
    property_stub_clear();
}

void calibration_library::run_lean(const dump_file &dump, lean_run &out)
{
    out.access = hostemu::read_eeprom(lib_->table(), dump.bytes, out.image);
    // out may come from an earlier dump; zeroing keeps that dump's values out of fields the
    // library leaves unwritten this time.
    std::memset(out.record.get(), 0, sizeof *out.record);
    out.record->raw_buffer = out.image.empty() ? nullptr : out.image.data();
    out.record->raw_num_bytes = static_cast<int32_t>(out.image.size());

    log_stub_set_mode(LOG_STUB_KEEP_FORMATS);
    property_stub_clear();
    (void)hostemu::take_redirect_counts();
    lib_->format(out.record.get());
    lib_->query_items(out.record.get());
    out.record->raw_buffer = nullptr;
    out.export_opens = hostemu::take_redirect_counts().opens;

    // The lists are refilled from the stubs before these are cleared below; entries from an
    // earlier use of out must go first.
    out.formats.clear();
    for (size_t i = 0; i < log_stub_count(); ++i) {
        out.formats.push_back(log_stub_format(i));
    }
    out.properties_set.clear();
    for (size_t i = 0; i < property_stub_count(); ++i) {
        const property_stub_record *p = property_stub_entry(i);
        out.properties_set.emplace_back(p->name, p->value);
    }
    log_stub_clear();
    property_stub_clear();
}

run_result calibration_library::run(const dump_file &dump)
{
    run_result r;
    r.dump_path = dump.path;
    // A regular file of 6000 bytes gives 6000 here, though bytes stops at IMAGE_SIZE. A pipe has
    // no known size, so the bytes held are counted.
    r.dump_size = dump.file_size ? static_cast<size_t>(*dump.file_size) : dump.bytes.size();
    r.dump_file_size = dump.file_size;
    r.dump_bytes_ignored = dump.bytes_ignored;
    r.access = hostemu::read_eeprom(lib_->table(), dump.bytes, r.image);

    r.record = std::make_unique<calibration_record>();
    std::memset(r.record.get(), 0, sizeof *r.record);
    // An exactly sized copy: a read past the lent bytes would show under a checker.
    r.record->raw_buffer = r.image.empty() ? nullptr : r.image.data();
    r.record->raw_num_bytes = static_cast<int32_t>(r.image.size());

    // Set on each run, since run_lean leaves the stub in another mode.
    log_stub_set_mode(LOG_STUB_CAPTURE);
    property_stub_clear();
    (void)hostemu::take_redirect_counts();
    lib_->format(r.record.get());
    lib_->query_items(r.record.get());
    // The record leaves with the result, so it must not keep a pointer that a later change to
    // image would leave dangling.
    r.record->raw_buffer = nullptr;
    r.export_opens = hostemu::take_redirect_counts().opens;

    for (size_t i = 0; i < log_stub_count(); ++i) {
        const log_stub_record *e = log_stub_entry(i);
        r.log.push_back({e->prio, e->tag, e->text});
    }
    r.log_dropped = log_stub_dropped();
    for (size_t i = 0; i < property_stub_count(); ++i) {
        const property_stub_record *p = property_stub_entry(i);
        r.properties_set.emplace_back(p->name, p->value);
    }
    log_stub_clear();
    property_stub_clear();
    return r;
}

} // namespace host
