// The bounded read of a dump.
#include "files/dump_file.h"

#include <utility>

#include "files/bounded_read.h"
#include "reference_layout.h"

namespace files {

dump_file read_dump(const std::string &path)
{
    bounded_bytes in = read_bounded(path, hostemu::IMAGE_SIZE, "dump");
    return {path, std::move(in.bytes), in.size, in.more};
}

} // namespace files
