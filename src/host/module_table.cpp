// The module table: which operations and host utilities to use for this module, and
// how to power the EEPROM and read it. Constant; the loader fills in the addresses.
#include "s5k3l8_vorn_eeprom.h"

#include "../export.h"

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
constexpr uint32_t EEPROM_READ_SIZE = 4954; // the whole image in one read

constexpr power_setting EEPROM_POWER_STEP = {
    .type = POWER_RESOURCE_TYPE,
    .value = POWER_RESOURCE,
    .config_value = POWER_CONFIG_VALUE,
    .delay = POWER_STEP_DELAY,
};

constexpr mem_setting EEPROM_READ_ALL = {
    .register_address = EEPROM_FIRST_ADDRESS,
    .address_type = EEPROM_ADDRESS_TYPE,
    .data = EEPROM_READ_SIZE,
    .data_type = EEPROM_DATA_TYPE,
    .operation = EEPROM_OPERATION_READ,
    .delay = EEPROM_READ_DELAY,
};

// Every entry and slot not written below is zero.
const module_table MODULE_TABLE = {
    .get_calibration_items = s5k3l8_vorn_eeprom_get_calibration_items,
    .format_calibration_data = s5k3l8_vorn_eeprom_format_calibration_data,
    .autofocus_calibration = eeprom_autofocus_calibration,
    .whitebalance_calibration = eeprom_whitebalance_calibration,
    .lensshading_calibration = eeprom_lensshading_calibration,
    .slot_5 = nullptr, // this module fills no further slot
    .slot_6 = nullptr,
    .slot_7 = nullptr,
    .eeprom_access_info =
        {
            .power_up_sequence = {EEPROM_POWER_STEP},
            .power_up_count = 1,
            .power_down_sequence = {EEPROM_POWER_STEP},
            .power_down_count = 1,
            .i2c_frequency_mode = I2C_FREQUENCY_MODE,
            .memory_maps = {{
                .slave_address = EEPROM_SLAVE_ADDRESS,
                .settings = {EEPROM_READ_ALL},
                .setting_count = 1,
            }},
            .memory_map_count = 1,
        },
};

} // namespace

ZORBEL_EXPORT const module_table *s5k3l8_vorn_eeprom_open_lib(void)
{
    return &MODULE_TABLE;
}
