// Loading the library, resolving its exports, and the copy of its writable memory
// that gives every run a fresh state.
#include "loader.h"

#include <cstring>
#include <utility>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include "camera_calls.h"
#include "device_folder.h"
#include "fixed_names.h"

namespace hostemu {
namespace {

// Loading the library always brings the camera-folder redirect along: no program that
// loads it can send the export into the workstation's own /data.
__attribute__((used)) void (*const KEEP_CAMERA_REDIRECT)() = &stop_camera_redirect;

std::string as_file(const std::string &path)
{
    return path.find('/') == std::string::npos ? "./" + path : path;
}

template <typename F> F resolve(void *handle, const char *name, const std::string &path)
{
    dlerror();
    void *sym = dlsym(handle, name);
    if (sym == nullptr) {
        const char *why = dlerror();
        throw load_error(path + ": no " + name + (why != nullptr ? std::string(": ") + why : ""));
    }
    F fn;
    std::memcpy(&fn, &sym, sizeof fn);
    return fn;
}

// The process defines the calls the library makes on files (process_calls.cpp), which
// it binds to when loaded into the process's own namespace.
void check_process_calls(const std::string &path)
{
    if (dlsym(RTLD_DEFAULT, "zorbel_process_calls") == nullptr) {
        throw load_error(path + ": this program does not define the emulated host's file "
                                "calls, so the library's would reach the workstation's own files");
    }
}

// A new namespace holding the host-calls library, bound to this process's emulated host.
void *open_host_calls()
{
    void *calls = dlmopen(LM_ID_NEWLM, ZORBEL_HOST_CALLS_FILE, RTLD_NOW | RTLD_LOCAL);
    if (calls == nullptr) {
        throw load_error(std::string("cannot load the emulated host's calls: ") + dlerror());
    }
    void *bind = dlsym(calls, ZORBEL_HOST_CALLS_BIND);
    if (bind == nullptr) {
        dlclose(calls);
        throw load_error(std::string(ZORBEL_HOST_CALLS_FILE) + ": no " + ZORBEL_HOST_CALLS_BIND);
    }
    void (*bind_calls)(const zorbel_host_calls *) = nullptr;
    std::memcpy(&bind_calls, &bind, sizeof bind_calls);
    bind_calls(&camera_calls());
    return calls;
}

void *open_library(const std::string &path, const load_options &o, void *calls)
{
    switch (o.where) {
    case link_namespace::hosted: {
        Lmid_t lmid = 0;
        if (dlinfo(calls, RTLD_DI_LMID, &lmid) != 0) {
            throw load_error(path + ": the host calls' link namespace is not known");
        }
        return dlmopen(lmid, path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    case link_namespace::private_copy:
        return dlmopen(LM_ID_NEWLM, path.c_str(), RTLD_NOW | RTLD_LOCAL);
    case link_namespace::beside: {
        Lmid_t lmid = 0;
        if (o.beside_handle == nullptr || dlinfo(o.beside_handle, RTLD_DI_LMID, &lmid) != 0) {
            throw load_error(path + ": no link namespace to load it beside");
        }
        return dlmopen(lmid, path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    case link_namespace::process:
        check_process_calls(path);
        break;
    }
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

// The writable parts of one loaded object, less what the loader made read-only
// after relocation (RELRO): [first, last) address ranges.
struct writable_ranges {
    ElfW(Addr) base;
    std::vector<std::pair<uintptr_t, uintptr_t>> ranges;
    bool found;
};

// The writable ranges of the object loaded at base with these program headers.
void take_writable(ElfW(Addr) base, const ElfW(Phdr) * phdr, size_t phnum, writable_ranges &out)
{
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    uintptr_t relro_first = 0;
    uintptr_t relro_last = 0;
    for (size_t i = 0; i < phnum; ++i) {
        const ElfW(Phdr) &ph = phdr[i];
        if (ph.p_type == PT_GNU_RELRO) {
            // The loader protects whole pages: from the page of the start up to the
            // page boundary at or below the end.
            relro_first = (base + ph.p_vaddr) & ~(page - 1);
            relro_last = (base + ph.p_vaddr + ph.p_memsz) & ~(page - 1);
        }
    }
    for (size_t i = 0; i < phnum; ++i) {
        const ElfW(Phdr) &ph = phdr[i];
        if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W) == 0 || ph.p_memsz == 0) {
            continue;
        }
        uintptr_t first = base + ph.p_vaddr;
        const uintptr_t last = first + ph.p_memsz;
        if (relro_first < relro_last && first < relro_last && relro_first < last) {
            if (first < relro_first) {
                out.ranges.emplace_back(first, relro_first);
            }
            first = relro_last > first ? relro_last : first;
        }
        if (first < last) {
            out.ranges.emplace_back(first, last);
        }
    }
    out.found = true;
}

int collect_writable(struct dl_phdr_info *info, size_t /*info_size*/, void *data)
{
    auto *out = static_cast<writable_ranges *>(data);
    if (info->dlpi_addr == out->base && !out->found) {
        take_writable(info->dlpi_addr, info->dlpi_phdr, info->dlpi_phnum, *out);
    }
    return 0;
}

// A byte copy that no sanitizer checks: the library's writable memory holds the
// redzones an address-sanitized build puts between its globals, which a checked
// copy would report as overflows. Volatile, so that it stays a plain loop.
__attribute__((no_sanitize("address"))) void copy_unchecked(uint8_t *dst, const uint8_t *src,
                                                            size_t size)
{
    volatile uint8_t *out = dst;
    const volatile uint8_t *in = src;
    for (size_t i = 0; i < size; ++i) {
        out[i] = in[i];
    }
}

} // namespace

loaded_library::loaded_library(const std::string &path, const load_options &options)
    : path_(as_file(path))
{
    if (options.where == link_namespace::hosted) {
        calls_handle_ = open_host_calls();
    }
    try {
        handle_ = open_library(path_, options, calls_handle_);
    } catch (const load_error &) {
        close_calls();
        throw;
    }
    if (handle_ == nullptr) {
        const std::string why = std::string("cannot load the library: ") + dlerror();
        close_calls();
        throw load_error(why);
    }
    try {
        open_lib = resolve<decltype(open_lib)>(handle_, ENTRY_EXPORT, path_);
        get_calibration_items = resolve<calibration_record_op>(handle_, ITEMS_EXPORT, path_);
        format_calibration_data = resolve<calibration_record_op>(handle_, FORMAT_EXPORT, path_);
        format_lensshading = resolve<calibration_record_op>(handle_, LENS_SHADING_EXPORT, path_);
        table_ = open_lib();
        if (table_ == nullptr) {
            throw load_error(path_ + ": " + ENTRY_EXPORT + " returned no module table");
        }
        if (table_->get_calibration_items == nullptr ||
            table_->format_calibration_data == nullptr) {
            throw load_error(path_ + ": the module table lacks slot 0 or slot 1");
        }
        keep_fresh_state();
    } catch (...) {
        dlclose(handle_);
        close_calls();
        throw;
    }
}

loaded_library::~loaded_library()
{
    dlclose(handle_);
    close_calls();
}

void loaded_library::close_calls()
{
    if (calls_handle_ != nullptr) {
        dlclose(calls_handle_); // the namespace goes with its last object
    }
    calls_handle_ = nullptr;
}

void *loaded_library::find(const char *name) const
{
    return dlsym(handle_, name);
}

void loaded_library::keep_fresh_state()
{
    struct link_map *map = nullptr;
    if (dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
        throw load_error(path_ + ": the loader gives no link map: " + dlerror());
    }
    writable_ranges found{map->l_addr, {}, false};
    dl_iterate_phdr(collect_writable, &found);
    if (!found.found) {
        // dl_iterate_phdr reports the caller's own link namespace only; a copy in another
        // namespace gives its program headers through dlinfo.
        const ElfW(Phdr) *phdr = nullptr;
        const int phnum = dlinfo(handle_, RTLD_DI_PHDR, &phdr);
        if (phnum <= 0 || phdr == nullptr) {
            throw load_error(path_ + ": not among the loaded objects");
        }
        take_writable(map->l_addr, phdr, static_cast<size_t>(phnum), found);
    }
    for (const auto &[first, last] : found.ranges) {
        // The loader's addresses of the library's own memory, as numbers.
        saved_range r{reinterpret_cast<uint8_t *>(first), // NOLINT(performance-no-int-to-ptr)
                      std::vector<uint8_t>(last - first)};
        copy_unchecked(r.bytes.data(), r.address, r.bytes.size());
        fresh_state_.push_back(std::move(r));
    }
}

void loaded_library::restore_fresh_state()
{
    for (const saved_range &r : fresh_state_) {
        copy_unchecked(r.address, r.bytes.data(), r.bytes.size());
    }
}

size_t loaded_library::fresh_state_size() const
{
    size_t total = 0;
    for (const saved_range &r : fresh_state_) {
        total += r.bytes.size();
    }
    return total;
}

bool library_loaded(const std::string &path)
{
    void *still = dlopen(as_file(path).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (still == nullptr) {
        return false;
    }
    dlclose(still);
    return true;
}

const char *built_library_path()
{
    return ZORBEL_BUILT_LIBRARY_PATH;
}

} // namespace hostemu
