# The tool's emulated host for 32-bit ARM builds of the library, for the package
# zorbel-otp-arm-host (component arm_host): the host and the ARM stand-ins it links,
# built from these very sources for 32-bit ARM as the arm preset builds them, in a
# build of their own beneath this one (arm-host/), stripped when linked. Installed in
# ZORBEL_INSTALL_ARM_HOST_DIR, where the installed tool looks for its ARM host.
include(ExternalProject)

set(ZORBEL_ARM_HOST_BUILD_DIR ${CMAKE_BINARY_DIR}/arm-host)
# Built every time the tool is, so that the host follows the sources; the build beneath
# makes only what changed.
ExternalProject_Add(zorbel_arm_host
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${ZORBEL_ARM_HOST_BUILD_DIR}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/arm-linux-gnueabi.cmake
    -DCMAKE_BUILD_TYPE=Release
    -DZORBEL_BUILD_TESTS=OFF
    -DZORBEL_BUILD_TOOLS=OFF
    -DZORBEL_BUILD_BENCH=OFF
    -DCMAKE_EXE_LINKER_FLAGS=-s
    -DCMAKE_SHARED_LINKER_FLAGS=-s
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${ZORBEL_ARM_HOST_BUILD_DIR}/bin/zorbel_host_server)

install(PROGRAMS ${ZORBEL_ARM_HOST_BUILD_DIR}/bin/zorbel_host_server
  DESTINATION ${ZORBEL_INSTALL_ARM_HOST_DIR}/bin COMPONENT arm_host)
install(FILES
  ${ZORBEL_ARM_HOST_BUILD_DIR}/lib/liblog.so
  ${ZORBEL_ARM_HOST_BUILD_DIR}/lib/libcutils.so
  ${ZORBEL_ARM_HOST_BUILD_DIR}/lib/libzorbel_eeprom_util.so
  DESTINATION ${ZORBEL_INSTALL_ARM_HOST_DIR}/lib COMPONENT arm_host)
