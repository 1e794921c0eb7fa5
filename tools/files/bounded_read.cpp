// The bounded read of an input file.
#include "files/bounded_read.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/errors.h"
#include "files/path_text.h"

namespace files {
namespace {

// What a file that is not a regular one gets at first; the buffer doubles from there.
constexpr size_t READ_CHUNK_SIZE = 64 * 1024;

[[noreturn]] void cannot_read(const std::string &path, int error)
{
    throw cli::input_error(shown_name(path) + ": cannot read: " + std::strerror(error), error);
}

// The file opened for reading, with the flags given besides; cli::input_error when it
// cannot be.
int open_for_reading(const std::string &path, int flags = 0)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0) {
        if (errno == ENOENT) {
            throw cli::input_error(shown_name(path) + ": no such file", ENOENT);
        }
        // A socket cannot be opened at all.
        struct stat st {};
        if (errno == ENXIO && ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
            throw cli::input_error(shown_name(path) + ": a socket, not a regular file");
        }
        cannot_read(path, errno);
    }
    return fd;
}

// What the open file holds, up to the bound; fd closed here.
void read_opened(int fd, const std::string &path, size_t keep, const char *kind, bounded_bytes &out,
                 bool refuse_fifo);

} // namespace

bounded_bytes read_bounded(const std::string &path, size_t keep, const char *kind)
{
    bounded_bytes out;
    read_bounded(path, keep, kind, out);
    return out;
}

void read_bounded(const std::string &path, size_t keep, const char *kind, bounded_bytes &out)
{
    read_opened(open_for_reading(path), path, keep, kind, out, false);
}

void read_named_input(const std::string &path, size_t keep, const char *kind, bounded_bytes &out)
{
    // Without O_NONBLOCK the open of a FIFO waits for a writer, and O_NOCTTY keeps a
    // terminal from becoming the tool's own.
    const int fd = open_for_reading(path, O_NONBLOCK | O_NOCTTY);
    // A device is read as it delivers, as any other file named; a regular file keeps
    // the flag, which it does not heed (a file of /proc that would wait does).
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0) {
            (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK); // else read as it is
        }
    }
    read_opened(fd, path, keep, kind, out, true);
}

namespace {

void read_opened(int fd, const std::string &path, size_t keep, const char *kind, bounded_bytes &out,
                 bool refuse_fifo)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        (void)::close(fd); // opened for reading only
        cannot_read(path, error);
    }
    if (S_ISDIR(st.st_mode)) {
        (void)::close(fd);
        throw cli::input_error(shown_name(path) + ": is a folder, not a " + kind, EISDIR);
    }
    if (refuse_fifo && S_ISFIFO(st.st_mode)) {
        (void)::close(fd); // opened for reading only, and nothing read
        throw cli::input_error(shown_name(path) + ": a FIFO, not a regular file");
    }
    out.size.reset();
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
}

} // namespace

void read_regular(const std::string &path, size_t keep, const char *kind, bounded_bytes &out)
{
    const int fd = open_for_reading(path, O_NONBLOCK | O_NOCTTY);
    // One read of one byte past the bound: a regular file gives all it holds up to
    // the count asked, so fewer bytes are its end, and only a longer file needs fstat
    // for its size.
    std::vector<uint8_t> &bytes = out.bytes;
    bytes.resize(keep + 1);
    ssize_t n = -1;
    do {
        n = ::read(fd, bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    int error = n < 0 ? errno : 0;
    struct stat st {};
    if (n > static_cast<ssize_t>(keep) && ::fstat(fd, &st) != 0) {
        error = errno;
    }
    (void)::close(fd);     // opened for reading only
    if (error == EISDIR) { // no longer the file the walk found
        throw cli::input_error(shown_name(path) + ": is a folder, not a " + kind, EISDIR);
    }
    if (error != 0) {
        bytes.clear();
        cannot_read(path, error);
    }
    const auto got = static_cast<size_t>(n);
    out.more = got > keep;
    out.size = out.more ? std::optional<uintmax_t>(static_cast<uintmax_t>(st.st_size))
                        : std::optional<uintmax_t>(got);
    if (out.more && !S_ISREG(st.st_mode)) {
        out.size.reset();
    }
    bytes.resize(out.more ? keep : got);
}

void read_open(int fd, size_t keep, const std::string &path, bounded_bytes &out)
{
    out.more = false;
    // One byte past the bound tells a longer file from one that ends there. A regular
    // file with a size is read up to that size, and room is made for no more (a file
    // that says 0, as some of the kernel's do, is read to its end); any other file
    // grows the buffer as it delivers, up to the bound.
    size_t wanted = keep + 1;
    if (out.size && *out.size > 0 && *out.size < wanted) {
        wanted = static_cast<size_t>(*out.size);
    }
    std::vector<uint8_t> &bytes = out.bytes;
    bytes.resize(std::min(wanted, READ_CHUNK_SIZE));
    size_t got = 0;
    while (got < wanted) {
        if (got == bytes.size()) {
            bytes.resize(std::min(wanted, bytes.size() * 2));
        }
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
    out.more = got > keep || (out.size && *out.size > keep);
    bytes.resize(out.more ? keep : got);
}

} // namespace files
