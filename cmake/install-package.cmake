# What `cmake --install` adds for a user's own build: a CMake package
# (find_package(zorbel_s5k3l8_vorn_eeprom) gives zorbel::s5k3l8_vorn_eeprom) and a
# pkg-config file, both relocatable with the installed tree (component dev).
include(CMakePackageConfigHelpers)

set(ZORBEL_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/zorbel_s5k3l8_vorn_eeprom)
install(EXPORT zorbel_s5k3l8_vorn_eeprom_targets
  NAMESPACE zorbel::
  FILE zorbel_s5k3l8_vorn_eeprom-targets.cmake
  DESTINATION ${ZORBEL_INSTALL_CMAKEDIR}
  COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/zorbel_s5k3l8_vorn_eeprom-config.cmake.in
  ${CMAKE_BINARY_DIR}/package/zorbel_s5k3l8_vorn_eeprom-config.cmake
  INSTALL_DESTINATION ${ZORBEL_INSTALL_CMAKEDIR})
write_basic_package_version_file(
  ${CMAKE_BINARY_DIR}/package/zorbel_s5k3l8_vorn_eeprom-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_BINARY_DIR}/package/zorbel_s5k3l8_vorn_eeprom-config.cmake
  ${CMAKE_BINARY_DIR}/package/zorbel_s5k3l8_vorn_eeprom-config-version.cmake
  DESTINATION ${ZORBEL_INSTALL_CMAKEDIR}
  COMPONENT dev)

# The .pc file finds its prefix from its own folder, as the CMake package does.
set(ZORBEL_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH ZORBEL_PREFIX_FROM_PKGCONFIG
  /prefix/${ZORBEL_PKGCONFIG_DIR} /prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/zorbel_s5k3l8_vorn_eeprom.pc.in
  ${CMAKE_BINARY_DIR}/package/zorbel_s5k3l8_vorn_eeprom.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/zorbel_s5k3l8_vorn_eeprom.pc
  DESTINATION ${ZORBEL_PKGCONFIG_DIR}
  COMPONENT dev)
