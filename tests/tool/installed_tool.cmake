# Installs the build into PREFIX and runs the installed zorbel-otp on SAMPLE: it must
# find the installed library beside it and publish "ok".
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed: ${rc}")
endif()
foreach(file bin/zorbel-otp include/s5k3l8_vorn_eeprom.h)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(GLOB libs RELATIVE ${PREFIX} ${PREFIX}/lib*/libzorbel_s5k3l8_vorn_eeprom.so
  ${PREFIX}/lib*/zorbel_s5k3l8_vorn_eeprom/liblog.so
  ${PREFIX}/lib*/zorbel_s5k3l8_vorn_eeprom/libcutils.so
  ${PREFIX}/lib*/zorbel_s5k3l8_vorn_eeprom/libzorbel_eeprom_util.so)
list(LENGTH libs count)
if(NOT count EQUAL 4)
  message(FATAL_ERROR "installed libraries: ${libs}")
endif()
execute_process(COMMAND ${PREFIX}/bin/zorbel-otp inspect --device-root ${PREFIX}/device ${SAMPLE}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "\nPublished: ok[,\n]")
  message(FATAL_ERROR "installed tool: exit ${rc}\n${out}\n${err}")
endif()
