// Finding qemu-arm on PATH, the ARM sysroot and the ARM host program.
#include "run/arm_needs.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "cli/errors.h"
#include "run/elf_header.h"
#include "run/library.h"

namespace run {
namespace {

// Collects the three paths a run under qemu-arm starts from, in the order emulator, sysroot, host,
// so the first one missing decides which error the user sees. The PATH search reports a miss as an
// empty string, which its caller turns into cli::input_error, while the host search throws by
// itself. Nothing is started here.
constexpr const char QEMU_ARM[] = "qemu-arm";
// The loader every armel program names; the Debian package that puts it there.
constexpr const char ARM_LOADER_BENEATH[] = "lib/ld-linux.so.3";

// An executable file of that name in a folder of PATH; empty and relative entries,
// which would stand for the current folder, are skipped.
std::string on_path(const char *name)
{
    const char *path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "";
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        // The last entry has no colon after it, and npos + 1 would wrap to 0 and search that entry
        // forever. "/usr/bin:/bin" gives "/usr/bin", then "/bin", then an empty rest that ends the
        // loop.
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (dir.empty() || dir.front() != '/') {
            continue;
        }
        std::string candidate = std::string(dir) + "/" + name;
        std::error_code ec;
        // A folder can pass X_OK too, so the file type is tested first. With ec, an unreadable
        // entry counts as a miss instead of throwing.
        if (std::filesystem::is_regular_file(candidate, ec) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

std::string find_host(const std::string &library, const std::string &host_option)
{
    std::vector<std::filesystem::path> candidates;
    const std::filesystem::path folder = std::filesystem::path(library).parent_path();
    if (!host_option.empty()) {
        // A named host is the only candidate: if it is missing, the search does not fall back to
        // the others.
        candidates.emplace_back(host_option);
    } else {
        candidates.push_back(folder / ARM_HOST_PROGRAM);
        // For a library in /b/lib this gives /b/bin/zorbel_host_server, worked out on the text
        // alone, without resolving links.
        candidates.push_back((folder / ".." / "bin" / ARM_HOST_PROGRAM).lexically_normal());
        candidates.push_back(
            (own_folder() / ZORBEL_OTP_ARM_HOST_FROM_BINDIR / ARM_HOST_PROGRAM).lexically_normal());
    }
    for (const std::filesystem::path &c : candidates) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(c, ec)) {
            continue;
        }
        const std::optional<elf_identity> id = read_elf_identity(c.string());
        // The first file that exists decides: one of the wrong machine ends the search with an
        // error, and later candidates are not tried.
        if (!id || machine_of(*id) != build_machine::arm32) {
            throw cli::input_error(c.string() + ": not a 32-bit ARM program, but " +
                                   (id ? machine_text(*id) : std::string("no ELF file")));
        }
        return c.string();
    }
    if (!host_option.empty()) {
        throw cli::input_error(host_option + ": no such file");
    }
    // Reached only without a host option, so all three candidates indexed here were added above.
    throw cli::input_error(library + ": no 32-bit ARM host beside it (" + candidates[0].string() +
                           " or " + candidates[1].string() + ") nor the tool's own (" +
                           candidates[2].string() +
                           "): install the package zorbel-otp-arm-host, build the arm preset, "
                           "or name the host with --arm-host");
}

} // namespace

arm_needs find_arm_needs(const std::string &library, const std::string &host_option)
{
    arm_needs n;
    n.qemu = on_path(QEMU_ARM);
    if (n.qemu.empty()) {
        throw cli::input_error(library + ": a 32-bit ARM library runs under qemu-arm, which is "
                                         "not on PATH: install the Debian package qemu-user");
    }
    n.sysroot = ZORBEL_QEMU_ARM_SYSROOT;
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::path(n.sysroot) / ARM_LOADER_BENEATH, ec)) {
        throw cli::input_error(library + ": qemu-arm needs the 32-bit ARM C library, and " +
                               n.sysroot + "/" + ARM_LOADER_BENEATH +
                               " is missing: install the Debian package libc6-armel-cross");
    }
    n.host = find_host(library, host_option);
    return n;
}

} // namespace run
