// The library loaded the way the host loads it: by file, the entry by name, the
// operations through the table; and what the loaded file exports and needs.
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <memory>
#include <gtest/gtest.h>

#include "device_folder.h"
#include "temp_dir.h"
#include "run_helpers.h"

using namespace fixture;

TEST(HostLoading, FormatAndItemsThroughTheTable)
{
    void *handle = dlopen(hostemu::built_library_path(), RTLD_NOW);
    ASSERT_NE(handle, nullptr) << dlerror();
    // Closed on every way out of the test, a failed assertion's included.
    const std::unique_ptr<void, int (*)(void *)> closing(handle, dlclose);
    void *entry = dlsym(handle, "s5k3l8_vorn_eeprom_open_lib");
    ASSERT_NE(entry, nullptr);
    const module_table *(*open_lib)(void) = nullptr;
    std::memcpy(&open_lib, &entry, sizeof entry);
    const module_table *table = open_lib();
    ASSERT_NE(table, nullptr);

    // The host reads what the memory map says into its buffer.
    const mem_setting &read = table->eeprom_access_info.memory_maps[0].settings[0];
    const std::vector<uint8_t> eeprom = eeprom_image::valid().bytes();
    std::vector<uint8_t> buffer(eeprom.begin() + read.register_address,
                                eeprom.begin() + read.register_address + read.data);
    auto rec = sentinel_record();
    lend_image(*rec, buffer);
    start_capture();
    table->format_calibration_data(rec.get());
    table->get_calibration_items(rec.get());
    EXPECT_EQ(captured_properties(), (std::vector<property>{{STATUS_PROPERTY, "ok"}}));
    EXPECT_EQ(
        std::vector<uint32_t>(std::begin(rec->calibration_items), std::end(rec->calibration_items)),
        (std::vector<uint32_t>{0, 1, 1, 1, 0, 0}));
    EXPECT_EQ(float_bits(rec->awb_gr_over_gb), 0x3f7fc000u);
    EXPECT_EQ(open_lib(), table);
}

TEST(HostLoading, OnlyTheFourExportsResolve)
{
    loaded_library lib;
    for (const char *internal :
         {"s5k3l8_vorn_checksum", "print_matrix", "s5k3l8_vorn_eeprom_get_module_info",
          "s5k3l8_vorn_eeprom_format_wbdata", "s5k3l8_vorn_eeprom_format_afdata",
          "s5k3l8_vorn_eeprom_format_pdafgain", "s5k3l8_vorn_eeprom_format_arcsoft",
          "_ZN3otp20s5k3l8_vorn_checksumEPKhjjj", "module_table", "MODULE_TABLE"}) {
        SCOPED_TRACE(internal);
        EXPECT_EQ(dlsym(lib.handle(), internal), nullptr);
    }
}

TEST(HostLoading, FailsWithoutTheHostUtilityLibrary)
{
    // The library alone in a folder: its platform libraries are found beside it, as on
    // the device. Without the host's utility library the load must fail.
    temp_dir dir;
    const std::filesystem::path lib_dir(ZORBEL_LIBRARY_DIR);
    const std::filesystem::path copy =
        std::filesystem::path(dir.path()) / "libzorbel_s5k3l8_vorn_eeprom.so";
    std::filesystem::copy_file(hostemu::built_library_path(), copy);
    for (const char *name : {"liblog.so", "libcutils.so"}) {
        std::filesystem::copy_file(lib_dir / name, std::filesystem::path(dir.path()) / name);
    }
    void *handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_EQ(handle, nullptr);
    EXPECT_NE(std::string(dlerror()).find("libzorbel_eeprom_util.so"), std::string::npos);

    std::filesystem::copy_file(lib_dir / "libzorbel_eeprom_util.so",
                               std::filesystem::path(dir.path()) / "libzorbel_eeprom_util.so");
    handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handle, nullptr) << dlerror();
    if (handle != nullptr) {
        dlclose(handle);
    }
}
