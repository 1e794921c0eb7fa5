// Loading the library the way the host does, and one host cycle on a dump.
#include "host_run.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include <dlfcn.h>
#include <unistd.h>

#include "device_folder.h"
#include "log_stub.h"
#include "property_stub.h"

namespace host {
namespace {

constexpr const char ENTRY_NAME[] = "s5k3l8_vorn_eeprom_open_lib";
constexpr const char LIBRARY_FILE[] = "libzorbel_s5k3l8_vorn_eeprom.so";
// The bus operation that reads, in the host's enumeration of mem_setting.operation.
constexpr uint32_t HOST_OPERATION_READ = 2;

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
    const std::filesystem::path installed = here / ZORBEL_OTP_LIBDIR_FROM_BINDIR / LIBRARY_FILE;
    if (std::filesystem::exists(installed)) {
        return installed.lexically_normal().string();
    }
    return (here / ".." / "lib" / LIBRARY_FILE).lexically_normal().string();
}

dump_file read_dump(const std::string &path)
{
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(st)) {
        throw input_error(path + ": no such file");
    }
    if (std::filesystem::is_directory(st)) {
        throw input_error(path + ": is a folder, not a dump");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw input_error(path + ": cannot read: " + std::strerror(errno));
    }
    dump_file dump{path, {}};
    dump.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        throw input_error(path + ": cannot read: " + std::strerror(errno));
    }
    return dump;
}

namespace {

// A bare file name would make the loader search its own folders: the library is
// always taken as a file, here relative to the current folder.
std::string as_file(const std::string &path)
{
    return path.find('/') == std::string::npos ? "./" + path : path;
}

} // namespace

calibration_library::calibration_library(const std::string &path) : path_(as_file(path))
{
    // dlerror is the loader's own text and names the file.
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        throw input_error(std::string("cannot load the library: ") + dlerror());
    }
    void *entry = dlsym(handle_, ENTRY_NAME);
    if (entry == nullptr) {
        const std::string why = dlerror();
        dlclose(handle_);
        handle_ = nullptr;
        throw input_error(path_ + ": no " + ENTRY_NAME + ": " + why);
    }
    std::memcpy(&open_lib_, &entry, sizeof open_lib_);
}

calibration_library::~calibration_library()
{
    if (handle_ != nullptr) {
        dlclose(handle_);
    }
}

void calibration_library::unload()
{
    if (handle_ == nullptr) {
        return;
    }
    dlclose(handle_);
    handle_ = nullptr;
    void *still = dlopen(path_.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (still != nullptr) {
        dlclose(still);
        throw input_error(path_ +
                          ": stays loaded after dlclose; a fresh status per dump is not possible");
    }
}

const module_table *calibration_library::table() const
{
    const module_table *t = open_lib_();
    if (t == nullptr) {
        throw input_error(path_ + ": " + ENTRY_NAME + " returned no module table");
    }
    return t;
}

// The table's memory maps against the dump: each read takes `data` bytes from
// `register_address`, fewer where the dump ends sooner; the bytes follow each other.
void calibration_library::read_eeprom(const dump_file &dump, std::vector<uint8_t> &image,
                                      std::vector<eeprom_read> *reads) const
{
    const eeprom_access_info &access = table()->eeprom_access_info;
    image.clear();
    const uint32_t maps = std::min<uint32_t>(access.memory_map_count, MEMORY_MAP_CAPACITY);
    for (uint32_t m = 0; m < maps; ++m) {
        const memory_map &map = access.memory_maps[m];
        const uint32_t settings = std::min<uint32_t>(map.setting_count, MEM_SETTING_CAPACITY);
        for (uint32_t s = 0; s < settings; ++s) {
            const mem_setting &set = map.settings[s];
            if (set.operation != HOST_OPERATION_READ) {
                continue; // the emulated EEPROM takes no writes
            }
            const size_t first = std::min<size_t>(set.register_address, dump.bytes.size());
            const size_t count = std::min<size_t>(set.data, dump.bytes.size() - first);
            image.insert(image.end(), dump.bytes.begin() + static_cast<std::ptrdiff_t>(first),
                         dump.bytes.begin() + static_cast<std::ptrdiff_t>(first + count));
            if (reads != nullptr) {
                reads->push_back({map.slave_address, set.register_address, set.data,
                                  static_cast<uint32_t>(count)});
            }
        }
    }
}

void calibration_library::run_quietly(const dump_file &dump, calibration_record &record,
                                      std::vector<uint8_t> &image)
{
    const module_table *t = table();
    read_eeprom(dump, image, nullptr);
    record.raw_buffer = image.empty() ? nullptr : image.data();
    record.raw_num_bytes = static_cast<int32_t>(image.size());
    t->format_calibration_data(&record);
    t->get_calibration_items(&record);
    record.raw_buffer = nullptr; // lent for the calls only
    property_stub_clear();
}

run_result calibration_library::run(const dump_file &dump)
{
    run_result r;
    r.dump_path = dump.path;
    r.dump_size = dump.bytes.size();
    const module_table *t = table();
    const eeprom_access_info &access = t->eeprom_access_info;
    // Power steps drive nothing here; only their count is shown.
    r.power_up_steps = std::min<uint32_t>(access.power_up_count, POWER_SETTING_CAPACITY);
    read_eeprom(dump, r.image, &r.reads);
    r.power_down_steps = std::min<uint32_t>(access.power_down_count, POWER_SETTING_CAPACITY);

    r.record = std::make_unique<calibration_record>();
    std::memset(r.record.get(), 0, sizeof *r.record);
    // An exactly sized copy: a read past the lent bytes would show under a checker.
    r.record->raw_buffer = r.image.empty() ? nullptr : r.image.data();
    r.record->raw_num_bytes = static_cast<int32_t>(r.image.size());

    log_stub_set_mode(LOG_STUB_CAPTURE);
    property_stub_clear();
    (void)device::take_camera_opens();
    t->format_calibration_data(r.record.get());
    t->get_calibration_items(r.record.get());
    r.record->raw_buffer = nullptr;
    r.export_opens = device::take_camera_opens();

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
