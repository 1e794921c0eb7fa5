// The bounded read of a dump.
#include "files/dump_file.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "files/bounded_read.h"
#include "reference_layout.h"

namespace files {

dump_file read_dump(const std::string &path, dump_origin origin)
{
    dump_file out;
    read_dump(path, out, origin);
    return out;
}

void hold_dump_bytes(const std::string &name, std::string_view bytes, dump_file &into)
{
    const size_t held = std::min(bytes.size(), hostemu::IMAGE_SIZE);
    into.path = name;
    into.bytes.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(held));
    into.file_size = bytes.size();
    into.bytes_ignored = bytes.size() > hostemu::IMAGE_SIZE;
}

void read_dump(const std::string &path, dump_file &into, dump_origin origin)
{
    bounded_bytes in;
    in.bytes = std::move(into.bytes);
    into.bytes.clear();
    into.path = path;
    switch (origin) {
    case dump_origin::walked:
        read_regular(path, hostemu::IMAGE_SIZE, "dump", in);
        break;
    case dump_origin::named_input:
        read_named_input(path, hostemu::IMAGE_SIZE, "dump", in);
        break;
    case dump_origin::own:
        read_bounded(path, hostemu::IMAGE_SIZE, "dump", in);
        break;
    }
    into.bytes = std::move(in.bytes);
    into.file_size = in.size;
    into.bytes_ignored = in.more;
}

} // namespace files
