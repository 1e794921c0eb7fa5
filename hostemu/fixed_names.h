// The product's fixed names, as the library, the host and the device know them: the
// library's file and exports, the log tag and the names the library logs under, the
// two status properties and the dual-camera export's path.
#ifndef ZORBEL_HOSTEMU_FIXED_NAMES_H
#define ZORBEL_HOSTEMU_FIXED_NAMES_H

namespace hostemu {

constexpr const char LIBRARY_FILE[] = "libzorbel_s5k3l8_vorn_eeprom.so";
constexpr const char ENTRY_EXPORT[] = "s5k3l8_vorn_eeprom_open_lib";
constexpr const char ITEMS_EXPORT[] = "s5k3l8_vorn_eeprom_get_calibration_items";
constexpr const char FORMAT_EXPORT[] = "s5k3l8_vorn_eeprom_format_calibration_data";
constexpr const char LENS_SHADING_EXPORT[] = "s5k3l8_vorn_eeprom_format_lensshading";

// Every line goes to the system log with this tag, at priority 6 (error).
constexpr const char LOG_TAG[] = "zorbel";
constexpr int LOG_PRIORITY = 6;

// The names the library logs under: the driver and its steps, and two helpers.
constexpr const char DRIVER_NAME[] = "s5k3l8_vorn_eeprom_format_calibration_data";
constexpr const char MODULE_INFO_NAME[] = "s5k3l8_vorn_eeprom_get_module_info";
constexpr const char WB_STEP_NAME[] = "s5k3l8_vorn_eeprom_format_wbdata";
constexpr const char LSC_STEP_NAME[] = "s5k3l8_vorn_eeprom_format_lensshading";
constexpr const char AF_STEP_NAME[] = "s5k3l8_vorn_eeprom_format_afdata";
constexpr const char PDAF_STEP_NAME[] = "s5k3l8_vorn_eeprom_format_pdafgain";
constexpr const char DUALCAM_STEP_NAME[] = "s5k3l8_vorn_eeprom_format_arcsoft";
constexpr const char ITEMS_QUERY_NAME[] = "s5k3l8_vorn_eeprom_get_calibration_items";
constexpr const char CHECKSUM_NAME[] = "s5k3l8_vorn_checksum";
constexpr const char MATRIX_NAME[] = "print_matrix";

// The published status: "ok", or "fail" with the error mask in decimal.
constexpr const char STATUS_PROPERTY[] = "persist.camera.otp.main.status";
constexpr const char STATUS_VALUE_PROPERTY[] = "persist.camera.otp.main.status.value";
constexpr const char STATUS_OK[] = "ok";
constexpr const char STATUS_FAIL[] = "fail";
// Properties of this namespace outlive a restart of the device.
constexpr const char PERSIST_PREFIX[] = "persist.";

// The dual-camera export: a folder that must exist on the device, and one file in it.
constexpr const char CAMERA_DIR[] = "/data/misc/camera/";
constexpr const char EXPORT_NAME[] = "arcsoft_otp.bin";
constexpr const char EXPORT_PATH[] = "/data/misc/camera/arcsoft_otp.bin";
constexpr unsigned EXPORT_FILE_MODE = 0644;

} // namespace hostemu

#endif
