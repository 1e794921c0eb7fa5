// The device root's folders, its kept properties and its export file.
#include "device/root.h"

#include <algorithm>
#include <system_error>

#include "cli/errors.h"
#include "device_folder.h"
#include "fixed_names.h"

namespace device {
namespace {

const std::string *kept_value(const property_list &kept, const std::string &name)
{
    const auto at =
        std::find_if(kept.begin(), kept.end(), [&](const auto &p) { return p.first == name; });
    return at == kept.end() ? nullptr : &at->second;
}

std::optional<std::string> optional_value(const property_list &kept, const char *name)
{
    const std::string *v = kept_value(kept, name);
    return v != nullptr ? std::optional<std::string>(*v) : std::nullopt;
}

} // namespace

root::root(const std::filesystem::path &dir) : dir_(dir), lock_(dir)
{
    cli::host_step([&] { hostemu::prepare_device_root(dir_); });
    for (const char *name : {hostemu::STATUS_PROPERTY, hostemu::STATUS_VALUE_PROPERTY}) {
        const std::optional<std::string> value = hostemu::read_property(dir_, name);
        if (value) {
            kept_.emplace_back(name, *value);
        }
    }
    state_.exported.path = hostemu::export_file(dir_).string();
}

void root::keep_export_in_memory()
{
    (void)cli::host_step([&] { return hostemu::keep_export_in_memory(dir_); });
}

void root::keep(const property_list &set)
{
    for (const auto &property : set) {
        const std::string &name = property.first;
        if (!name.starts_with(hostemu::PERSIST_PREFIX)) {
            continue;
        }
        const auto at = std::find_if(kept_.begin(), kept_.end(),
                                     [&](const auto &p) { return p.first == name; });
        if (at != kept_.end()) {
            at->second = property.second;
        } else {
            kept_.push_back(property);
        }
    }
}

void root::look_at_export()
{
    state_.exported.size.reset();
    const std::filesystem::path file = hostemu::export_file(dir_);
    std::error_code ec;
    // A link at the export's place is not the export: the library never writes through one.
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec))) {
        const uintmax_t size = std::filesystem::file_size(file, ec);
        if (!ec) {
            state_.exported.size = size;
        }
    }
    export_seen_ = true;
}

const state &root::after_run(int export_opens,
                             const std::optional<hostemu::kept_export> &export_after)
{
    // A kept export changes only in the runs that open it (in whichever process judged
    // them); until a run has, the place is as the lot found it.
    if (export_after && export_opens > 0) {
        state_.exported.size =
            export_after->exists ? std::optional<uintmax_t>(export_after->size) : std::nullopt;
        export_seen_ = true;
    } else if (!export_seen_ || (!export_after && export_opens > 0)) {
        look_at_export();
    }
    state_.exported.written_by_this_run = export_opens > 0 && state_.exported.size.has_value();
    state_.status = optional_value(kept_, hostemu::STATUS_PROPERTY);
    state_.status_value = optional_value(kept_, hostemu::STATUS_VALUE_PROPERTY);
    return state_;
}

void root::finish()
{
    cli::host_step([&] { hostemu::write_kept_export(dir_); });
    hostemu::stop_keeping_export();
    for (const auto &property : kept_) {
        // Rewriting a file with what it holds changes nothing on the device, and costs a
        // flush on close on file systems that guard truncated-and-rewritten files.
        if (hostemu::read_property(dir_, property.first) == property.second) {
            continue;
        }
        cli::host_step([&] { hostemu::write_property(dir_, property.first, property.second); });
    }
}

} // namespace device
