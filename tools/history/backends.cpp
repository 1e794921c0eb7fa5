// Loading the module that holds the databases' libraries, once.
#include "history/backends.h"

#include <cstring>
#include <filesystem>
#include <string>

#include <dlfcn.h>

#include "cli/errors.h"

namespace history {
namespace {

using entry_function = const backends *(*)();

// The module by its name, where the run path of the program (or of the library this
// code is linked into) finds the tool's libraries; else in the lib folder beside the
// folder that program lies in, as in a build tree, whose test programs carry no run
// path to it.
void *open_module(std::string &why)
{
    void *module = ::dlopen(BACKENDS_FILE, RTLD_NOW | RTLD_LOCAL);
    if (module != nullptr) {
        return module;
    }
    why = ::dlerror();
    Dl_info here{};
    if (::dladdr(reinterpret_cast<void *>(&loaded_backends), &here) == 0 ||
        here.dli_fname == nullptr) {
        return nullptr;
    }
    const std::filesystem::path beside =
        std::filesystem::path(here.dli_fname).parent_path() / ".." / "lib" / BACKENDS_FILE;
    return ::dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
}

const backends *load_backends()
{
    std::string why;
    void *module = open_module(why);
    if (module == nullptr) {
        throw cli::input_error("the history's databases cannot be reached: " + why);
    }
    void *found = ::dlsym(module, BACKENDS_ENTRY);
    if (found == nullptr) {
        ::dlclose(module);
        throw cli::input_error(std::string(BACKENDS_FILE) + ": no " + BACKENDS_ENTRY);
    }
    entry_function entry = nullptr;
    std::memcpy(&entry, &found, sizeof entry);
    return entry(); // the module stays loaded for the process's life
}

} // namespace

const backends &loaded_backends()
{
    static const backends *const table = load_backends();
    return *table;
}

} // namespace history
