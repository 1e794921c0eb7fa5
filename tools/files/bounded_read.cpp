// The bounded read of an input file.
#include "files/bounded_read.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/errors.h"
#include "files/path_text.h"

namespace files {
namespace {

[[noreturn]] void cannot_read(const std::string &path, int error)
{
    throw cli::input_error(shown_name(path) + ": cannot read: " + std::strerror(error));
}

} // namespace

bounded_bytes read_bounded(const std::string &path, size_t keep, const char *kind)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            throw cli::input_error(shown_name(path) + ": no such file");
        }
        cannot_read(path, errno);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        (void)::close(fd); // opened for reading only
        cannot_read(path, error);
    }
    if (S_ISDIR(st.st_mode)) {
        (void)::close(fd);
        throw cli::input_error(shown_name(path) + ": is a folder, not a " + kind);
    }
    bounded_bytes out;
    if (S_ISREG(st.st_mode)) {
        out.size = static_cast<uintmax_t>(st.st_size);
    }
    try {
        read_open(fd, keep, path, out);
    } catch (const cli::input_error &) {
        (void)::close(fd); // opened for reading only
        throw;
    }
    (void)::close(fd);
    return out;
}

void read_open(int fd, size_t keep, const std::string &path, bounded_bytes &out)
{
    // One byte past the bound tells a longer file from one that ends there.
    std::vector<uint8_t> bytes(keep + 1);
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            cannot_read(path, errno);
        }
        if (n == 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    out.more = got > keep;
    bytes.resize(out.more ? keep : got);
    out.bytes = std::move(bytes);
}

} // namespace files
