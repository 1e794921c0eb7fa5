// The module table: which operations and host utilities to use for this module, and
// how to power the EEPROM and read it. Constant; the loader fills in the addresses.
#include "s5k3l8_vorn_eeprom.h"

#include <cstddef>

#include "../export.h"
#include "../otp/otp_layout.h"

extern "C" {
// The host's calibration utilities, from libzorbel_eeprom_util. Their addresses must
// resolve when the library is loaded; the library never calls them.
int eeprom_autofocus_calibration(void *host_context);
int eeprom_whitebalance_calibration(void *host_context);
int eeprom_lensshading_calibration(void *host_context);
}

namespace {

// Numbers of the host's enumerations; the host's definitions fix what they select.
constexpr uint32_t POWER_RESOURCE_TYPE = 2; // kind of resource the power step drives
constexpr uint32_t POWER_RESOURCE = 1;      // the resource of that kind
constexpr uint32_t POWER_CONFIG_VALUE = 0;  // configuration value of the step
constexpr uint32_t POWER_STEP_DELAY = 1;    // in the host's unit
constexpr uint32_t I2C_FREQUENCY_MODE = 1;  // the bus speed the host selects
constexpr uint32_t EEPROM_SLAVE_ADDRESS = 0xA0;
constexpr uint32_t EEPROM_ADDRESS_TYPE = 2;   // width of the register address
constexpr uint32_t EEPROM_DATA_TYPE = 1;      // width of one data item
constexpr uint32_t EEPROM_OPERATION_READ = 2; // the bus operation: a read
constexpr uint32_t EEPROM_READ_DELAY = 1;     // in the host's unit
constexpr uint32_t EEPROM_FIRST_ADDRESS = 0;
constexpr uint32_t EEPROM_READ_SIZE = otp::OTP_IMAGE_SIZE; // the whole image in one read

// The number of entries of an array, from its type.
template <typename T, size_t N> constexpr size_t entry_count(const T (&/*array*/)[N])
{
    return N;
}

constexpr power_setting EEPROM_POWER_STEP = {
    /* .type = */ POWER_RESOURCE_TYPE,
    /* .value = */ POWER_RESOURCE,
    /* .config_value = */ POWER_CONFIG_VALUE,
    /* .delay = */ POWER_STEP_DELAY,
};

constexpr mem_setting EEPROM_READ_ALL = {
    /* .register_address = */ EEPROM_FIRST_ADDRESS,
    /* .address_type = */ EEPROM_ADDRESS_TYPE,
    /* .data = */ EEPROM_READ_SIZE,
    /* .data_type = */ EEPROM_DATA_TYPE,
    /* .operation = */ EEPROM_OPERATION_READ,
    /* .delay = */ EEPROM_READ_DELAY,
};

// The power steps and the bus reads of the EEPROM. Each count in the table comes from
// its array here, and each array fits the table's capacity.
constexpr power_setting POWER_UP_STEPS[] = {EEPROM_POWER_STEP};
constexpr power_setting POWER_DOWN_STEPS[] = {EEPROM_POWER_STEP};
constexpr mem_setting EEPROM_READS[] = {EEPROM_READ_ALL};
static_assert(entry_count(POWER_UP_STEPS) <= POWER_SETTING_CAPACITY, "power-up steps");
static_assert(entry_count(POWER_DOWN_STEPS) <= POWER_SETTING_CAPACITY, "power-down steps");
static_assert(entry_count(EEPROM_READS) <= MEM_SETTING_CAPACITY, "bus reads");

// The one memory map: every read on the EEPROM's slave address.
constexpr memory_map eeprom_memory_map()
{
    memory_map map{};
    map.slave_address = EEPROM_SLAVE_ADDRESS;
    for (size_t i = 0; i < entry_count(EEPROM_READS); ++i) {
        map.settings[i] = EEPROM_READS[i];
    }
    map.setting_count = static_cast<uint32_t>(entry_count(EEPROM_READS));
    return map;
}

constexpr memory_map MEMORY_MAPS[] = {eeprom_memory_map()};
static_assert(entry_count(MEMORY_MAPS) <= MEMORY_MAP_CAPACITY, "memory maps");

// Every entry not set here is zero.
constexpr eeprom_access_info eeprom_access()
{
    eeprom_access_info access{};
    for (size_t i = 0; i < entry_count(POWER_UP_STEPS); ++i) {
        access.power_up_sequence[i] = POWER_UP_STEPS[i];
    }
    access.power_up_count = static_cast<uint32_t>(entry_count(POWER_UP_STEPS));
    for (size_t i = 0; i < entry_count(POWER_DOWN_STEPS); ++i) {
        access.power_down_sequence[i] = POWER_DOWN_STEPS[i];
    }
    access.power_down_count = static_cast<uint32_t>(entry_count(POWER_DOWN_STEPS));
    access.i2c_frequency_mode = I2C_FREQUENCY_MODE;
    for (size_t i = 0; i < entry_count(MEMORY_MAPS); ++i) {
        access.memory_maps[i] = MEMORY_MAPS[i];
    }
    access.memory_map_count = static_cast<uint32_t>(entry_count(MEMORY_MAPS));
    return access;
}

// Built at compile time, never written: constexpr proves no code runs to fill it.
constexpr module_table MODULE_TABLE = {
    /* .get_calibration_items = */ s5k3l8_vorn_eeprom_get_calibration_items,
    /* .format_calibration_data = */ s5k3l8_vorn_eeprom_format_calibration_data,
    /* .autofocus_calibration = */ eeprom_autofocus_calibration,
    /* .whitebalance_calibration = */ eeprom_whitebalance_calibration,
    /* .lensshading_calibration = */ eeprom_lensshading_calibration,
    /* .slot_5 = */ nullptr, // this module fills no further slot
    /* .slot_6 = */ nullptr,
    /* .slot_7 = */ nullptr,
    /* .eeprom_access_info = */ eeprom_access(),
};

} // namespace

ZORBEL_EXPORT const module_table *s5k3l8_vorn_eeprom_open_lib(void)
{
    return &MODULE_TABLE;
}
