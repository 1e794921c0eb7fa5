// Writing the properties a run set, and reading the device state once.
#include "device_files.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "device_folder.h"
#include "fixed_names.h"
#include "input_error.h"

namespace device {

void persist_properties(const host::run_result &run, const std::filesystem::path &root)
{
    persist_properties(run.properties_set, root);
}

void persist_properties(const std::vector<std::pair<std::string, std::string>> &set,
                        const std::filesystem::path &root)
{
    for (const auto &[name, value] : set) {
        if (name.rfind(hostemu::PERSIST_PREFIX, 0) != 0) {
            continue;
        }
        // Rewriting a file with what it holds changes nothing on the device, and costs a
        // flush on close on file systems that guard truncated-and-rewritten files.
        if (hostemu::read_property(root, name) == value) {
            continue;
        }
        try {
            hostemu::write_property(root, name, value);
        } catch (const std::runtime_error &e) {
            throw tool::input_error(e.what());
        }
    }
}

void property_store::keep(const std::vector<std::pair<std::string, std::string>> &set)
{
    for (const auto &property : set) {
        const std::string &name = property.first;
        if (name.rfind(hostemu::PERSIST_PREFIX, 0) != 0) {
            continue;
        }
        const auto kept = std::find_if(values_.begin(), values_.end(),
                                       [&name](const auto &v) { return v.first == name; });
        if (kept != values_.end()) {
            kept->second = property.second;
        } else {
            values_.push_back(property);
        }
    }
}

void property_store::write_files() const
{
    persist_properties(values_, root_);
}

device_state read_device_state(const std::filesystem::path &root)
{
    device_state s;
    s.status = hostemu::read_property(root, hostemu::STATUS_PROPERTY);
    s.status_value = hostemu::read_property(root, hostemu::STATUS_VALUE_PROPERTY);
    const std::filesystem::path file = hostemu::export_file(root);
    s.export_path = file.string();
    std::error_code ec;
    // A link at the export's place is not the export: the library never writes through one.
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec))) {
        const uintmax_t size = std::filesystem::file_size(file, ec);
        if (!ec) {
            s.export_size = size;
        }
    }
    return s;
}

} // namespace device
