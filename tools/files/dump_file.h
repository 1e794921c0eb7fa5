// A dump file as the tool holds it: the image's first bytes, whatever kind of file it
// is, and what is known of the rest.
#ifndef ZORBEL_OTP_FILES_DUMP_FILE_H
#define ZORBEL_OTP_FILES_DUMP_FILE_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace files {

struct dump_file {
    std::string path;
    std::vector<uint8_t> bytes;         // at most the image's 4954 bytes
    std::optional<uintmax_t> file_size; // where fstat knows it
    bool bytes_ignored = false;         // the file went on past 4954 bytes

    // The file's size where known, else the bytes held.
    uintmax_t size() const { return file_size ? *file_size : bytes.size(); }
};

// Where a dump comes from, which says how it is read.
enum class dump_origin {
    own,         // a command's own dump (describe, diff): any file, a FIFO included
    named_input, // an input of a run named on the command line or in a list: a FIFO or a
                 // socket is refused, never waited for
    walked,      // found regular by a folder's walk: one read suffices
};

// A dump given as its bytes, held as read_dump holds a file of them: the first 4954
// bytes, the whole size; into's buffers are taken again.
void hold_dump_bytes(const std::string &name, std::string_view bytes, dump_file &into);

// Reads the first 4954 bytes of a dump, holding no more; cli::input_error names the
// file and the cause.
dump_file read_dump(const std::string &path, dump_origin origin = dump_origin::own);
// The same into a dump_file whose buffers are taken again; on an error, into holds no
// bytes.
void read_dump(const std::string &path, dump_file &into, dump_origin origin = dump_origin::own);

} // namespace files

#endif
