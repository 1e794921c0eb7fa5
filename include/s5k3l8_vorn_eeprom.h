// Host-facing interface of libzorbel_s5k3l8_vorn_eeprom: the module table with its
// EEPROM access description, the host's calibration record, and the four exports.
//
// The host is a 32-bit ARM process: pointers take 4 bytes, every multi-byte field is
// in the processor's little-endian order. The 32-bit offsets below are the interface.
// A 64-bit workstation build (tools, sanitizers) differs only where a pointer sits:
//  - calibration_record: raw_buffer takes 8 bytes at 40, raw_num_bytes sits at 48,
//    every other offset stays the same;
//  - module_table: the eight slots take 8 bytes each, eeprom_access_info starts at
//    64 and the table is 15888 bytes instead of 15856.
#ifndef S5K3L8_VORN_EEPROM_H
#define S5K3L8_VORN_EEPROM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if UINTPTR_MAX == 0xFFFFFFFFu
#define S5K3L8_VORN_POINTER_SIZE 4
#else
#define S5K3L8_VORN_POINTER_SIZE 8
#endif

// ---------------------------------------------------------------------------
// Host calibration record: owned by the host, lent to the library for one call.
// The library touches only the fields named here; every host_* area is the host's.
// ---------------------------------------------------------------------------

enum {
    LSC_MESH_ROWS = 13,
    LSC_MESH_COLS = 17,
    LSC_MESH_COUNT = LSC_MESH_ROWS * LSC_MESH_COLS, // 221 cells per channel
    LSC_TABLE_COUNT = 4,
    AWB_RATIO_COUNT = 16,
    CALIBRATION_ITEM_COUNT = 6,
    PDAF_GAIN_MAP_CAPACITY = 475, // entries the record holds per map
    PDAF_GAIN_MAP_COUNT = 221,    // entries the OTP fills: 13 rows of 17
    PDCCC_COEFF_COUNT = 48,
};

// One lens-shading table, 3540 bytes. The gain arrays hold the 13 x 17 mesh row
// after row, one float per cell, unscaled.
struct lsc_table {
    int16_t mesh_size;       // number of mesh cells; the library writes 221
    uint8_t host_pad_2_3[2]; // never written by the library; keeps the floats aligned
    float r_gain[LSC_MESH_COUNT];
    float gr_gain[LSC_MESH_COUNT];
    float gb_gain[LSC_MESH_COUNT];
    float b_gain[LSC_MESH_COUNT];
};

struct calibration_record {
    uint8_t host_bytes_0_39[40];

    // Written by the host before a format call; the library never writes them.
    // raw_buffer: first byte of the EEPROM image, lent for one call, never kept.
    // 32-bit build: 4 bytes at 40; 64-bit build: 8 bytes at 40.
    const uint8_t *raw_buffer;
    // raw_num_bytes: how many bytes raw_buffer holds. The library reads no byte at
    // or past this count. 32-bit build: at 44; 64-bit build: at 48.
    int32_t raw_num_bytes;
    uint8_t host_bytes_to_223[224 - 40 - S5K3L8_VORN_POINTER_SIZE - 4];

    // Written by the items query: word 0 = 0, 1 = is_afc, 2 = is_wbc, 3 = is_lsc,
    // 4 = 0, 5 = 0.
    uint32_t calibration_items[CALIBRATION_ITEM_COUNT];
    uint8_t host_bytes_248_279[32];

    // Written on a valid white-balance block: ratios (1.0 = equal channels).
    float awb_r_over_gr[AWB_RATIO_COUNT]; // every entry the same R/Gr ratio
    float awb_b_over_gb[AWB_RATIO_COUNT]; // every entry the same B/Gb ratio
    float awb_gr_over_gb;                 // 1 / (Gb/Gr); +inf when Gb/Gr is 0

    // Written on a valid auto-focus block: actuator codes and margins.
    int16_t af_macro_dac;
    int16_t af_infinity_dac;
    int16_t af_starting_dac; // the infinity code
    uint8_t host_bytes_418_419[2];
    float af_infinity_margin;
    float af_macro_margin; // always 0.15

    // Written on a valid lens-shading block: four identical tables.
    struct lsc_table lsc_tables[LSC_TABLE_COUNT];
    uint8_t host_bytes_14588_73919[73920 - 14588];

    // Written on a valid PDAF block, except OffsetX, OffsetY, RatioX and RatioY,
    // which belong to the host and are only printed.
    uint16_t VersionNum;
    uint16_t OffsetX;
    uint16_t OffsetY;
    uint16_t RatioX;
    uint16_t RatioY;
    uint16_t MapWidth;
    uint16_t MapHeight;
    uint16_t Left_GainMap[PDAF_GAIN_MAP_CAPACITY];  // all cleared, first 221 filled
    uint16_t Right_GainMap[PDAF_GAIN_MAP_CAPACITY]; // all cleared, first 221 filled
    int16_t pdccc_coeff[PDCCC_COEFF_COUNT];
    uint8_t host_bytes_75930_76235[306];
    uint16_t pdccc_q_format;
    uint16_t pdccc_width;
    uint16_t pdccc_height;
};

// ---------------------------------------------------------------------------
// Module table: constant, built when the library is loaded, never written.
// Every field is a 32-bit word on the device; the numbers in the access
// description are values of the host's enumerations.
// ---------------------------------------------------------------------------

enum {
    POWER_SETTING_CAPACITY = 12,
    MEM_SETTING_CAPACITY = 80,
    MEMORY_MAP_CAPACITY = 8,
};

// One step of a power sequence, 16 bytes.
struct power_setting {
    uint32_t type;         // kind of power resource
    uint32_t value;        // which resource of that kind
    uint32_t config_value; // configuration value for the resource
    uint32_t delay;        // wait after the step, in the host's unit
};

// One bus operation, 24 bytes.
struct mem_setting {
    uint32_t register_address; // EEPROM address where the operation starts
    uint32_t address_type;     // width of the register address
    uint32_t data;             // for a read: number of bytes to read
    uint32_t data_type;        // width of one data item
    uint32_t operation;        // kind of operation (read, write, ...)
    uint32_t delay;            // wait after the operation, in the host's unit
};

// A group of bus operations on one slave, 1928 bytes.
struct memory_map {
    uint32_t slave_address;
    struct mem_setting settings[MEM_SETTING_CAPACITY];
    uint32_t setting_count;
};

// How to power the EEPROM and read it, 15824 bytes.
struct eeprom_access_info {
    struct power_setting power_up_sequence[POWER_SETTING_CAPACITY];
    uint32_t power_up_count;
    struct power_setting power_down_sequence[POWER_SETTING_CAPACITY];
    uint32_t power_down_count;
    uint32_t i2c_frequency_mode;
    struct memory_map memory_maps[MEMORY_MAP_CAPACITY];
    uint32_t memory_map_count;
};

// The library's own record operations.
typedef void (*calibration_record_op)(struct calibration_record *record);
// The host utilities of slots 2 to 4; the library only hands out their addresses.
typedef int (*host_calibration_op)(void *host_context);
// Slots 5 to 7, left empty by this module.
typedef void (*unused_slot_op)(void);

struct module_table {
    calibration_record_op get_calibration_items;   // slot 0
    calibration_record_op format_calibration_data; // slot 1
    host_calibration_op autofocus_calibration;     // slot 2
    host_calibration_op whitebalance_calibration;  // slot 3
    host_calibration_op lensshading_calibration;   // slot 4
    unused_slot_op slot_5;                         // null
    unused_slot_op slot_6;                         // null
    unused_slot_op slot_7;                         // null
    struct eeprom_access_info eeprom_access_info;
};

// ---------------------------------------------------------------------------
// Exported functions. Each takes the host's record for the length of the call.
// ---------------------------------------------------------------------------

// Returns the one constant module table; the same address on every call.
const struct module_table *s5k3l8_vorn_eeprom_open_lib(void);

// Copies the validity flags of the last formatting into calibration_items.
void s5k3l8_vorn_eeprom_get_calibration_items(struct calibration_record *record);

// Checks and decodes the image in raw_buffer into the record, exports the
// dual-camera blob and publishes the OTP status.
void s5k3l8_vorn_eeprom_format_calibration_data(struct calibration_record *record);

// Checks and decodes the lens-shading block alone; also called by the format call.
void s5k3l8_vorn_eeprom_format_lensshading(struct calibration_record *record);

#ifdef __cplusplus
}
#endif

// ---------------------------------------------------------------------------
// Layout checks: the offsets the host and the library share.
// ---------------------------------------------------------------------------
#ifdef __cplusplus
#define S5K3L8_VORN_STATIC_ASSERT static_assert
#else
#define S5K3L8_VORN_STATIC_ASSERT _Static_assert
#endif

#define S5K3L8_VORN_AT(type, field, offset)                                                        \
    S5K3L8_VORN_STATIC_ASSERT(offsetof(struct type, field) == (offset), #type "." #field)

S5K3L8_VORN_AT(calibration_record, raw_buffer, 40);
S5K3L8_VORN_AT(calibration_record, raw_num_bytes, 40 + S5K3L8_VORN_POINTER_SIZE);
S5K3L8_VORN_AT(calibration_record, calibration_items, 224);
S5K3L8_VORN_AT(calibration_record, awb_r_over_gr, 280);
S5K3L8_VORN_AT(calibration_record, awb_b_over_gb, 344);
S5K3L8_VORN_AT(calibration_record, awb_gr_over_gb, 408);
S5K3L8_VORN_AT(calibration_record, af_macro_dac, 412);
S5K3L8_VORN_AT(calibration_record, af_infinity_dac, 414);
S5K3L8_VORN_AT(calibration_record, af_starting_dac, 416);
S5K3L8_VORN_AT(calibration_record, af_infinity_margin, 420);
S5K3L8_VORN_AT(calibration_record, af_macro_margin, 424);
S5K3L8_VORN_AT(calibration_record, lsc_tables, 428);
S5K3L8_VORN_AT(calibration_record, lsc_tables[1], 3968);
S5K3L8_VORN_AT(calibration_record, lsc_tables[2], 7508);
S5K3L8_VORN_AT(calibration_record, lsc_tables[3], 11048);
S5K3L8_VORN_AT(calibration_record, VersionNum, 73920);
S5K3L8_VORN_AT(calibration_record, OffsetX, 73922);
S5K3L8_VORN_AT(calibration_record, OffsetY, 73924);
S5K3L8_VORN_AT(calibration_record, RatioX, 73926);
S5K3L8_VORN_AT(calibration_record, RatioY, 73928);
S5K3L8_VORN_AT(calibration_record, MapWidth, 73930);
S5K3L8_VORN_AT(calibration_record, MapHeight, 73932);
S5K3L8_VORN_AT(calibration_record, Left_GainMap, 73934);
S5K3L8_VORN_AT(calibration_record, Right_GainMap, 74884);
S5K3L8_VORN_AT(calibration_record, pdccc_coeff, 75834);
S5K3L8_VORN_AT(calibration_record, host_bytes_75930_76235, 75930);
S5K3L8_VORN_AT(calibration_record, pdccc_q_format, 76236);
S5K3L8_VORN_AT(calibration_record, pdccc_width, 76238);
S5K3L8_VORN_AT(calibration_record, pdccc_height, 76240);
S5K3L8_VORN_STATIC_ASSERT(sizeof(struct lsc_table) == 3540, "lsc_table size");
S5K3L8_VORN_AT(lsc_table, mesh_size, 0);
S5K3L8_VORN_AT(lsc_table, r_gain, 4);
S5K3L8_VORN_AT(lsc_table, gr_gain, 888);
S5K3L8_VORN_AT(lsc_table, gb_gain, 1772);
S5K3L8_VORN_AT(lsc_table, b_gain, 2656);

S5K3L8_VORN_STATIC_ASSERT(sizeof(struct power_setting) == 16, "power_setting size");
S5K3L8_VORN_STATIC_ASSERT(sizeof(struct mem_setting) == 24, "mem_setting size");
S5K3L8_VORN_STATIC_ASSERT(sizeof(struct memory_map) == 1928, "memory_map size");
S5K3L8_VORN_AT(memory_map, settings, 4);
S5K3L8_VORN_AT(memory_map, setting_count, 1924);
S5K3L8_VORN_STATIC_ASSERT(sizeof(struct eeprom_access_info) == 15824, "access info size");
S5K3L8_VORN_AT(eeprom_access_info, power_up_count, 192);
S5K3L8_VORN_AT(eeprom_access_info, power_down_sequence, 196);
S5K3L8_VORN_AT(eeprom_access_info, power_down_count, 388);
S5K3L8_VORN_AT(eeprom_access_info, i2c_frequency_mode, 392);
S5K3L8_VORN_AT(eeprom_access_info, memory_maps, 396);
S5K3L8_VORN_AT(eeprom_access_info, memory_map_count, 15820);

#if S5K3L8_VORN_POINTER_SIZE == 4
// The device layout, byte for byte.
S5K3L8_VORN_AT(module_table, get_calibration_items, 0);
S5K3L8_VORN_AT(module_table, format_calibration_data, 4);
S5K3L8_VORN_AT(module_table, autofocus_calibration, 8);
S5K3L8_VORN_AT(module_table, whitebalance_calibration, 12);
S5K3L8_VORN_AT(module_table, lensshading_calibration, 16);
S5K3L8_VORN_AT(module_table, slot_5, 20);
S5K3L8_VORN_AT(module_table, slot_6, 24);
S5K3L8_VORN_AT(module_table, slot_7, 28);
S5K3L8_VORN_AT(module_table, eeprom_access_info, 32);
S5K3L8_VORN_AT(module_table, eeprom_access_info.power_up_count, 224);
S5K3L8_VORN_AT(module_table, eeprom_access_info.power_down_sequence, 228);
S5K3L8_VORN_AT(module_table, eeprom_access_info.power_down_count, 420);
S5K3L8_VORN_AT(module_table, eeprom_access_info.i2c_frequency_mode, 424);
S5K3L8_VORN_AT(module_table, eeprom_access_info.memory_maps, 428);
S5K3L8_VORN_AT(module_table, eeprom_access_info.memory_maps[0].setting_count, 2352);
S5K3L8_VORN_AT(module_table, eeprom_access_info.memory_map_count, 15852);
S5K3L8_VORN_STATIC_ASSERT(sizeof(struct module_table) == 15856, "module_table size");
S5K3L8_VORN_STATIC_ASSERT(sizeof(struct calibration_record) == 76244, "record size");
#else
// The natural 64-bit layout: 8-byte slots.
S5K3L8_VORN_AT(module_table, slot_7, 56);
S5K3L8_VORN_AT(module_table, eeprom_access_info, 64);
S5K3L8_VORN_STATIC_ASSERT(sizeof(struct module_table) == 15888, "module_table size");
S5K3L8_VORN_STATIC_ASSERT(sizeof(struct calibration_record) == 76248, "record size");
#endif

#undef S5K3L8_VORN_AT

#endif
