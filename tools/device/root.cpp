// The device root's folders, its kept properties and its export file, each opened
// beneath the root.
#include "device/root.h"

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "beneath_root.h"
#include "cli/errors.h"
#include "fixed_names.h"

namespace device {
namespace {

// By a view of the name: the names are the product's constants, and a string made of
// one for each look-up would cost an allocation after every run.
const std::string *kept_value(const property_list &kept, std::string_view name)
{
    const auto at =
        std::find_if(kept.begin(), kept.end(), [&](const auto &p) { return p.first == name; });
    return at == kept.end() ? nullptr : &at->second;
}

// Assigned into the value the state already holds, whose room is taken again.
void set_optional_value(std::optional<std::string> &to, const property_list &kept,
                        std::string_view name)
{
    const std::string *v = kept_value(kept, name);
    if (v == nullptr) {
        to.reset();
    } else {
        to = *v;
    }
}

} // namespace

root::root(const root_folder &folder, bool in_memory)
    : dir_(folder.path()), dir_fd_(folder.fd()), in_memory_(in_memory)
{
    state_.temporary_root = folder.temporary();
    state_.exported.path = hostemu::export_file(dir_).string();
    if (in_memory_) {
        // Made empty for this run alone: nothing to lock, read or make beneath it.
        cli::host_step([&] { hostemu::redirect_camera_root(dir_fd_); });
        return;
    }
    lock_.emplace(dir_fd_, dir_);
    cli::host_step([&] { hostemu::prepare_device_root(dir_fd_, dir_); });
    read_properties();
}

root::~root() = default;

void root::read_properties()
{
    for (const char *name : {hostemu::STATUS_PROPERTY, hostemu::STATUS_VALUE_PROPERTY}) {
        const hostemu::property_file file = hostemu::read_property_file(dir_fd_, name);
        if (file.value) {
            kept_.emplace_back(name, *file.value);
        } else if (!file.problem.empty()) {
            // A FIFO, a link, a folder, a file with other names: nothing a device would
            // hold as a value.
            std::cerr << cli::TOOL_NAME << ": " << (hostemu::property_folder(dir_) / name).string()
                      << ": " << file.problem << ": taken as not set; "
                      << (file.replaceable ? "replaced when the property is written"
                                           : "left as it is")
                      << "\n";
        }
    }
}

void root::keep_export_in_memory()
{
    if (in_memory_) {
        hostemu::keep_new_export_in_memory();
        return;
    }
    (void)cli::host_step([&] { return hostemu::keep_export_in_memory(dir_fd_, dir_); });
}

void root::keep(const property_list &set)
{
    const auto set_now = [&](const char *name) {
        return std::any_of(set.begin(), set.end(), [&](const auto &p) { return p.first == name; });
    };
    state_.status_set_by_this_run = set_now(hostemu::STATUS_PROPERTY);
    state_.status_value_set_by_this_run = set_now(hostemu::STATUS_VALUE_PROPERTY);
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
    export_state &ex = state_.exported;
    ex.size.reset();
    ex.other.clear();
    struct stat st {};
    const int error = hostemu::stat_beneath(dir_fd_, hostemu::EXPORT_FILE_BENEATH, st);
    export_there_ = error == 0;
    export_device_ = st.st_dev;
    export_inode_ = st.st_ino;
    if (error == 0 && S_ISREG(st.st_mode)) {
        ex.size = static_cast<uintmax_t>(st.st_size);
    } else if (error == 0 || error == ELOOP) {
        // A link is seen as one, never followed.
        ex.other =
            hostemu::file_kind_text(error == 0 ? st.st_mode : S_IFLNK) + ", not a regular file";
    } else if (error != ENOENT) {
        ex.other = "not to be looked at: " + hostemu::beneath_error_text(error);
    }
    export_looked_at_ = true;
}

void root::take_kept_export(const hostemu::kept_export &kept)
{
    // Only a regular file of one name, or nothing, is kept (hostemu/kept_export.h).
    export_state &ex = state_.exported;
    ex.size = kept.exists ? std::optional<uintmax_t>(kept.size) : std::nullopt;
    ex.other.clear();
    export_there_ = kept.exists;
    export_device_ = kept.device;
    export_inode_ = kept.inode;
    export_looked_at_ = true;
}

const state &root::after_run(const hostemu::export_seen &seen,
                             const std::optional<hostemu::kept_export> &export_after)
{
    if (export_after && seen.opened) {
        take_kept_export(*export_after);
    } else if (!export_looked_at_ || (!export_after && seen.attempted)) {
        look_at_export();
    }
    export_state &ex = state_.exported;
    ex.open_attempted = seen.attempted;
    ex.opened = seen.opened;
    ex.open_error = seen.attempted && !seen.opened ? hostemu::beneath_error_text(seen.open_error)
                                                   : std::string();
    ex.bytes_written = seen.opened ? seen.bytes_written : 0;
    ex.same_file = seen.opened && export_there_ && export_device_ == seen.device &&
                   export_inode_ == seen.inode;
    ex.written_by_this_run = ex.same_file && ex.bytes_written > 0;
    set_optional_value(state_.status, kept_, hostemu::STATUS_PROPERTY);
    set_optional_value(state_.status_value, kept_, hostemu::STATUS_VALUE_PROPERTY);
    return state_;
}

void root::write_kept_export()
{
    if (!hostemu::export_kept() || in_memory_) {
        return; // a root in memory keeps it for copy_export, and is removed
    }
    try {
        cli::host_step([&] { hostemu::write_kept_export(dir_fd_, dir_); });
    } catch (const cli::input_error &) {
        hostemu::stop_keeping_export(); // said once, not again by finish
        throw;
    }
    hostemu::stop_keeping_export();
}

void root::finish()
{
    write_kept_export();
    if (in_memory_) {
        hostemu::stop_keeping_export();
        return; // nothing read the files before the root is removed
    }
    for (const auto &property : kept_) {
        // Rewriting a file with what it holds changes nothing on the device, and costs a
        // flush on close on file systems that guard truncated-and-rewritten files.
        if (hostemu::read_property(dir_fd_, property.first) == property.second) {
            continue;
        }
        cli::host_step(
            [&] { hostemu::write_property(dir_fd_, dir_, property.first, property.second); });
    }
}

} // namespace device
