# Debian packages of the workstation build (cpack -G DEB, as scripts/package runs it):
#   libzorbel-s5k3l8-vorn-eeprom      the library (component runtime)
#   libzorbel-s5k3l8-vorn-eeprom-dev  its header, CMake package and pkg-config file (dev)
#   zorbel-otp                        the tool, its manual pages, its documents, the
#                                     sample dumps and limits file, and the platform
#                                     stand-ins in the private folder the run paths
#                                     name (tool)
#   zorbel-otp-arm-host               the tool's emulated host for 32-bit ARM builds and
#                                     its ARM stand-ins, Architecture: all (arm_host;
#                                     ZORBEL_PACKAGE_ARM_HOST, as in the package preset)
#   python3-zorbel-otp                the Python module zorbel_otp (python; with the
#                                     module built, ZORBEL_BUILD_PYTHON)
# Each package carries Debian's copyright file and changelog; the files that only the
# packages carry are installed EXCLUDE_FROM_ALL, so that `cmake --install` leaves them
# out. Dependencies on the system's libraries come from dpkg-shlibdeps (dpkg-dev).
set(ZORBEL_PACKAGE_MAINTAINER "Zorbel camera calibration maintainers <maintainers@zorbel.example>"
  CACHE STRING "Maintainer field of the Debian packages")

set(ZORBEL_DEBIAN_SOURCE zorbel-s5k3l8-vorn-eeprom)
set(ZORBEL_DEBIAN_RUNTIME libzorbel-s5k3l8-vorn-eeprom)
set(ZORBEL_DEBIAN_DEV libzorbel-s5k3l8-vorn-eeprom-dev)
set(ZORBEL_DEBIAN_TOOL zorbel-otp)
set(ZORBEL_DEBIAN_ARM_HOST zorbel-otp-arm-host)
set(ZORBEL_DEBIAN_PYTHON python3-zorbel-otp)

# The ARM host needs the ARM cross compilers (Debian's gcc-arm-linux-gnueabi and g++-
# of it), which only a build that makes the packages asks for.
option(ZORBEL_PACKAGE_ARM_HOST
  "Build the tool's 32-bit ARM host and package it (zorbel-otp-arm-host)" OFF)
set(ZORBEL_PACKAGE_COMPONENTS runtime dev tool)
if(ZORBEL_PACKAGE_ARM_HOST)
  include(${CMAKE_CURRENT_LIST_DIR}/package-arm-host.cmake)
  list(APPEND ZORBEL_PACKAGE_COMPONENTS arm_host)
endif()
if(TARGET zorbel_python)
  include(${CMAKE_CURRENT_LIST_DIR}/package-python.cmake)
  list(APPEND ZORBEL_PACKAGE_COMPONENTS python)
endif()

# Debian's per-package documents: the machine-readable copyright file and the
# changelog, compressed as Debian's policy asks (gzip -9, no name or time stamp).
find_program(ZORBEL_GZIP gzip REQUIRED)
set(ZORBEL_DEBIAN_DIR ${CMAKE_BINARY_DIR}/debian)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${ZORBEL_DEBIAN_DIR}/changelog @ONLY)
add_custom_command(OUTPUT ${ZORBEL_DEBIAN_DIR}/changelog.gz
  COMMAND ${ZORBEL_GZIP} -9nkf ${ZORBEL_DEBIAN_DIR}/changelog
  DEPENDS ${ZORBEL_DEBIAN_DIR}/changelog
  COMMENT "Compressing the Debian changelog"
  VERBATIM)
add_custom_target(zorbel_debian_changelog ALL DEPENDS ${ZORBEL_DEBIAN_DIR}/changelog.gz)
foreach(component IN LISTS ZORBEL_PACKAGE_COMPONENTS)
  string(TOUPPER ${component} upper)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${ZORBEL_DEBIAN_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${ZORBEL_DEBIAN_${upper}}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()
# The tool's documents in its package, in /usr/share/doc/zorbel-otp/: the README and
# the pages of docs/, compressed as Debian's policy asks of documents, and the sample
# descriptions and limits file as examples/.
file(GLOB ZORBEL_DOC_PAGES CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
     ${PROJECT_SOURCE_DIR}/docs/*.md)
set(ZORBEL_TOOL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${ZORBEL_DEBIAN_TOOL})
set(ZORBEL_COMPRESSED_DOCS "")
foreach(document README.md ${ZORBEL_DOC_PAGES})
  set(copy ${ZORBEL_DEBIAN_DIR}/doc/${document})
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${document} ${copy}
    COMMAND ${ZORBEL_GZIP} -9nf ${copy}
    DEPENDS ${PROJECT_SOURCE_DIR}/${document}
    COMMENT "Compressing ${document} for the tool's package"
    VERBATIM)
  list(APPEND ZORBEL_COMPRESSED_DOCS ${copy}.gz)
  get_filename_component(folder ${document} DIRECTORY)
  install(FILES ${copy}.gz DESTINATION ${ZORBEL_TOOL_DOCDIR}/${folder}
    COMPONENT tool EXCLUDE_FROM_ALL)
endforeach()
add_custom_target(zorbel_debian_docs ALL DEPENDS ${ZORBEL_COMPRESSED_DOCS})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/samples/ DESTINATION ${ZORBEL_TOOL_DOCDIR}/examples
  COMPONENT tool EXCLUDE_FROM_ALL FILES_MATCHING PATTERN "*.json")
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/zorbel-otp.lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${ZORBEL_DEBIAN_TOOL}
  COMPONENT tool EXCLUDE_FROM_ALL)
if(ZORBEL_PACKAGE_ARM_HOST)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/zorbel-otp-arm-host.lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${ZORBEL_DEBIAN_ARM_HOST}
    COMPONENT arm_host EXCLUDE_FROM_ALL)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${ZORBEL_DEBIAN_SOURCE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${ZORBEL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SOURCE ${ZORBEL_DEBIAN_SOURCE})
set(CPACK_DEB_COMPONENT_INSTALL ON)
# The manual page's plain copy (component man) is for `cmake --install`; the packages
# carry the compressed one.
set(CPACK_COMPONENTS_ALL ${ZORBEL_PACKAGE_COMPONENTS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The library needs the platform libraries, which only the tool's package carries:
# dpkg-shlibdeps finds them in the build tree and adds nothing for them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENT_DEV_DEPENDS runtime tool)
set(CPACK_COMPONENT_TOOL_DEPENDS runtime)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${ZORBEL_DEBIAN_RUNTIME})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The library lies in a folder of the dynamic loader's: its cache is renewed through
# libc's ldconfig trigger (CPack's own postinst and postrm also call ldconfig).
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
  "calibration plug-in for the S5K3L8 camera module's EEPROM
The camera framework of a 32-bit ARM Android device loads this library, takes
its module table, reads the 4954-byte EEPROM image of an S5K3L8-based camera
module as the table says, and hands it to the library, which checks and decodes
it into the framework's calibration record (white balance, auto focus, lens
shading, PDAF gain maps), exports the dual-camera blob and publishes the result
in two persistent properties.

This is the workstation build of the library. It needs the camera host's log,
property and utility libraries (liblog.so, libcutils.so and
libzorbel_eeprom_util.so); the zorbel-otp package provides stand-ins for them
in the private folder that the library's run path names.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${ZORBEL_DEBIAN_DEV})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_DESCRIPTION
  "development files for the S5K3L8 EEPROM calibration plug-in
The host-facing header of the calibration library (module table, EEPROM access
description, calibration record, exported functions), a CMake package
(find_package(zorbel_s5k3l8_vorn_eeprom) gives the imported target
zorbel::s5k3l8_vorn_eeprom) and a pkg-config file (zorbel_s5k3l8_vorn_eeprom),
for programs that load or link the library on a workstation.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME ${ZORBEL_DEBIAN_TOOL})
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOL_DESCRIPTION
  "inspect camera-module EEPROM dumps through the calibration library
zorbel-otp runs the calibration library on EEPROM dumps of the S5K3L8 camera
module as the device's camera framework does, and reports what the library
made of each: block verdicts, decoded values, log lines, the dual-camera export
and the published status. It checks lots of dumps against limits (CSV, JSON
lines, HTML pages), builds dumps from JSON descriptions and describes them,
compares two dumps, and checks a device's log capture against the workstation.

The package holds manual pages for the tool and for the files it reads and
writes (limits, descriptions, JSON documents), its guides, sample dumps with
their descriptions and a limits file, and stand-ins for the platform's log,
property and camera-utility libraries in a private folder. The package
zorbel-otp-arm-host adds the host that runs the device's 32-bit ARM build.")

set(CPACK_DEBIAN_ARM_HOST_PACKAGE_NAME ${ZORBEL_DEBIAN_ARM_HOST})
set(CPACK_DEBIAN_ARM_HOST_PACKAGE_SECTION utils)
# 32-bit ARM programs for qemu-arm, the same on every workstation, as Debian's cross
# libraries are packaged; their libraries are the ARM cross packages', which
# dpkg-shlibdeps does not know, so they are named by hand. The host's wire is the
# tool's of the same version.
set(CPACK_DEBIAN_ARM_HOST_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_ARM_HOST_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_ARM_HOST_PACKAGE_DEPENDS
  "qemu-user, libc6-armel-cross, libstdc++6-armel-cross, libgcc-s1-armel-cross")
set(CPACK_COMPONENT_ARM_HOST_DEPENDS tool)
set(CPACK_DEBIAN_ARM_HOST_DESCRIPTION
  "32-bit ARM host for zorbel-otp, to judge the device's build
zorbel-otp runs a 32-bit ARM build of the calibration library, the device's,
under qemu-arm, through an emulated camera host built for 32-bit ARM. This
package holds that host and its stand-ins for the platform's log, property and
camera-utility libraries, in zorbel-otp's private folder, where the tool finds
them: with it, zorbel-otp inspect, check and verify-log judge an ARM build
with --library and compare it with the workstation's with --compare-library.")

# cpack reads this first: without dpkg-shlibdeps it would leave the dependencies out.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/debian/cpack-checks.cmake)

include(CPack)
