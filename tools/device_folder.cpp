// The device folder, and the tool's own open: the loaded library binds to it, so its
// fixed export path lands in the device folder and never in the workstation's /data.
#include "device_folder.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace device {
namespace {

// Fixed storage: open runs inside the library's calls.
char g_camera_target[4096] = "";
// Counts the opens sent on to the device folder since the last take_camera_opens; one refused
// before its system call is not counted.
int g_camera_opens = 0;

void make_folder(const std::filesystem::path &dir)
{
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // A folder that is already there is no error. The second test follows links, so a link to a
    // folder passes.
    if (ec || !std::filesystem::is_directory(dir)) {
        throw std::runtime_error(dir.string() + ": cannot make the device folder: " +
                                 (ec ? ec.message() : std::string("not a folder")));
    }
}

} // namespace

std::filesystem::path mapped_path(const std::filesystem::path &root, const std::string &device_path)
{
    // The leading slash has to go, as joining an absolute path would drop root: "r" and
    // "/data/misc/camera/" give "r/data/misc/camera/".
    return root / std::filesystem::path(device_path).relative_path();
}

void prepare_root(const std::filesystem::path &root)
{
    const std::filesystem::path camera = mapped_path(root, CAMERA_DIR);
    make_folder(camera);
    make_folder(root / PROPERTY_DIR);
    // Absolute, so that a later change of the working folder does not move the target. It is
    // stored last: a throw in here leaves the earlier target in force.
    const std::string target = std::filesystem::absolute(camera).string();
    if (target.size() + 1 > sizeof g_camera_target) {
        throw std::runtime_error(root.string() + ": device folder path too long");
    }
    std::memcpy(g_camera_target, target.c_str(), target.size() + 1);
}

int take_camera_opens()
{
    const int n = g_camera_opens;
    g_camera_opens = 0;
    return n;
}

std::map<std::string, std::string> read_properties(const std::filesystem::path &root)
{
    std::map<std::string, std::string> props;
    std::error_code ec;
    // A folder that cannot be opened gives an iterator already at its end, and so an empty map.
    for (const auto &entry : std::filesystem::directory_iterator(root / PROPERTY_DIR, ec)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        props[entry.path().filename().string()] = text.str();
    }
    return props;
}

std::optional<std::string> property(const std::filesystem::path &root, const std::string &name)
{
    std::ifstream in(root / PROPERTY_DIR / name, std::ios::binary);
    // nullopt means the file did not open; an empty file gives an empty string.
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_property(const std::filesystem::path &root, const std::string &name,
                    const std::string &value)
{
    const std::filesystem::path file = root / PROPERTY_DIR / name;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << value;
    out.close();
    // Tested after close, which flushes the buffer, so this one test covers a failed open, write
    // or flush.
    if (!out) {
        throw std::runtime_error(file.string() + ": cannot write the property");
    }
}

} // namespace device

// Everything but the camera folder goes straight to the kernel.
extern "C" int open(const char *path, int flags, ...)
{
    unsigned mode = 0;
    // The caller passes a mode only with these flags, and reading an absent argument is undefined.
    // O_TMPFILE contains the O_DIRECTORY bit, so its whole mask is compared.
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, unsigned);
        va_end(args);
    }
    const size_t prefix = sizeof device::CAMERA_DIR - 1;
    if (std::strncmp(path, device::CAMERA_DIR, prefix) != 0) {
        // A call to open would come back to this function. syscall returns -1 and sets errno on
        // failure, as open does.
        return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
    }
    // No device folder prepared: the workstation's own /data is never the target.
    if (device::g_camera_target[0] == '\0') {
        errno = EACCES;
        return -1;
    }
    char mapped[8192];
    const int n =
        std::snprintf(mapped, sizeof mapped, "%s/%s", device::g_camera_target, path + prefix);
    // snprintf returns the length it needed, so a value of 8192 or more means the path was cut and
    // would name another file.
    if (n < 0 || static_cast<size_t>(n) >= sizeof mapped) {
        errno = ENAMETOOLONG;
        return -1;
    }
    ++device::g_camera_opens;
    return static_cast<int>(syscall(SYS_openat, AT_FDCWD, mapped, flags, mode));
}
