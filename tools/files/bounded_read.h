// Reading an input file with a bound on what is held: a dump, a description or a blob
// may be any kind of file (regular, fifo, character device), of any size.
#ifndef ZORBEL_OTP_FILES_BOUNDED_READ_H
#define ZORBEL_OTP_FILES_BOUNDED_READ_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace files {

struct bounded_bytes {
    std::vector<uint8_t> bytes;    // the first bytes of the file, at most the bound
    std::optional<uintmax_t> size; // the file's size where fstat knows it (regular files)
    bool more = false;             // bytes past the bound were there and left unread
};

// Reads at most keep + 1 bytes, so that a longer file shows without being held.
// cli::input_error names the file and the cause; kind names what the file should be
// ("dump", "description") when it is a folder.
bounded_bytes read_bounded(const std::string &path, size_t keep, const char *kind);
// The same into out, whose buffer is taken again.
void read_bounded(const std::string &path, size_t keep, const char *kind, bounded_bytes &out);

// The same for an input a run of dumps is given by name (on the command line, in a
// list), which may be a device but no FIFO or socket: opened without waiting for a
// writer, and refused when it is one (cli::input_error: "<path>: a FIFO, not a regular
// file"), none of it read.
void read_named_input(const std::string &path, size_t keep, const char *kind, bounded_bytes &out);

// The same for a file a folder's walk found regular: one read, and fstat only when the
// file is longer than the bound. Opened without waiting, should a FIFO stand there now.
void read_regular(const std::string &path, size_t keep, const char *kind, bounded_bytes &out);

// The same read from a descriptor the caller opened and closes; path names it in
// cli::input_error. Sets bytes and more; a size the caller set is read up to, not past.
void read_open(int fd, size_t keep, const std::string &path, bounded_bytes &out);

} // namespace files

#endif
