# FILE must parse and be formatted as bpfmt formats it: `bpfmt -d` prints nothing.
execute_process(COMMAND ${BPFMT} -d ${FILE} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "" OR NOT err STREQUAL "")
  message(FATAL_ERROR "bpfmt -d ${FILE}: exit ${rc}\n${out}${err}")
endif()
