// Formats one dump as the camera host does, through the library loaded from the given
// file, with whichever system log the dynamic loader gives it (the stand-in beside the
// library, or the one LD_LIBRARY_PATH names), and prints the process id and the log
// library's file. The library's log lines go wherever that log sends them.
//   zorbel_real_log_host LIBRARY DUMP DEVICE_ROOT
#include "device_folder.h"
#include "eeprom_read.h"
#include "loader.h"
#include "sentinel_record.h"

#include <link.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int print_log_library(dl_phdr_info *info, size_t /*info_size*/, void * /*context*/)
{
    const std::string path = info->dlpi_name;
    const std::string name = path.substr(path.rfind('/') + 1);
    if (name.rfind("liblog.so", 0) == 0) {
        std::printf("log library %s\n", path.c_str());
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s LIBRARY DUMP DEVICE_ROOT\n", argv[0]);
        return 2;
    }
    try {
        std::ifstream file(argv[2], std::ios::binary);
        const std::vector<uint8_t> dump{std::istreambuf_iterator<char>(file),
                                        std::istreambuf_iterator<char>()};
        if (!file.is_open() || dump.empty()) { // cppcheck-suppress knownConditionTrueFalse
            std::fprintf(stderr, "%s: cannot read the dump\n", argv[2]);
            return 2;
        }
        hostemu::prepare_device_root(argv[3]);
        const hostemu::loaded_library library(argv[1]);
        std::vector<uint8_t> image;
        (void)hostemu::read_eeprom(library.table(), dump, image);
        const auto rec = hostemu::sentinel_record();
        hostemu::lend_image(*rec, image);
        library.format(rec.get());
        std::printf("pid %d\n", static_cast<int>(getpid()));
        dl_iterate_phdr(print_log_library, nullptr);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
