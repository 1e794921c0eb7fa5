# Makes the Debian packages of a build into a fresh OUTPUT folder, as scripts/package
# does: cpack -G DEB with the build's CPack configuration.
#   cmake -DCPACK=... -DCONFIG=.../CPackConfig.cmake -DOUTPUT=... -P build_packages.cmake
file(REMOVE_RECURSE ${OUTPUT})
execute_process(COMMAND ${CPACK} -G DEB --config ${CONFIG} -B ${OUTPUT}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack -G DEB: exit ${rc}")
endif()
