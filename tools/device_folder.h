// The emulated device's storage: a folder on the workstation that stands for the
// device's /data, holding the dual-camera export and the persistent properties.
#ifndef ZORBEL_OTP_DEVICE_FOLDER_H
#define ZORBEL_OTP_DEVICE_FOLDER_H

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace device {

constexpr const char DEFAULT_ROOT[] = "zorbel-device";
constexpr const char CAMERA_DIR[] = "/data/misc/camera/"; // the library's export folder
constexpr const char EXPORT_PATH[] = "/data/misc/camera/arcsoft_otp.bin";
constexpr const char PROPERTY_DIR[] = "data/property"; // under the root
constexpr const char PERSIST_PREFIX[] = "persist.";
constexpr const char STATUS_PROPERTY[] = "persist.camera.otp.main.status";
constexpr const char STATUS_VALUE_PROPERTY[] = "persist.camera.otp.main.status.value";

// Makes root/data/misc/camera and root/data/property and sends every later open of
// a path under CAMERA_DIR there. Throws std::runtime_error naming the folder.
void prepare_root(const std::filesystem::path &root);

// Where a device path lands on the workstation.
std::filesystem::path mapped_path(const std::filesystem::path &root,
                                  const std::string &device_path);

// Opens of the camera folder since the last call.
int take_camera_opens();

// The persistent properties as the device keeps them: one file per name.
std::map<std::string, std::string> read_properties(const std::filesystem::path &root);
void write_property(const std::filesystem::path &root, const std::string &name,
                    const std::string &value);
std::optional<std::string> property(const std::filesystem::path &root, const std::string &name);

} // namespace device

#endif
