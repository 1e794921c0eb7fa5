// A program linked against the installed calibration library: it takes the module
// table from the entry, calls the items query through slot 0 (once without a record,
// once with one), prints the item words, and names the file each platform library
// was loaded from.
#include "s5k3l8_vorn_eeprom.h"

#include <link.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char *const PLATFORM_LIBRARIES[] = {"libzorbel_s5k3l8_vorn_eeprom.so", "liblog.so",
                                          "libcutils.so", "libzorbel_eeprom_util.so"};

int print_if_platform_library(dl_phdr_info *info, size_t /*info_size*/, void * /*context*/)
{
    const std::string path = info->dlpi_name;
    const std::string name = path.substr(path.rfind('/') + 1);
    for (const char *wanted : PLATFORM_LIBRARIES) {
        if (name == wanted) {
            std::printf("loaded %s\n", path.c_str());
        }
    }
    return 0;
}

} // namespace

int main()
{
    const module_table *table = s5k3l8_vorn_eeprom_open_lib();
    if (table == nullptr || table->get_calibration_items == nullptr) {
        std::printf("no module table\n");
        return 1;
    }
    table->get_calibration_items(nullptr);

    static calibration_record rec;
    std::memset(&rec, 0xA5, sizeof rec);
    table->get_calibration_items(&rec);
    std::printf("items");
    for (uint32_t word : rec.calibration_items) {
        std::printf(" %u", static_cast<unsigned>(word));
    }
    std::printf("\n");
    dl_iterate_phdr(print_if_platform_library, nullptr);
    return 0;
}
