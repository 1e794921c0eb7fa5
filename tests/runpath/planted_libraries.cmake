# Runs the tool in a folder that holds libraries under the names of those it needs
# (planted there, as in a folder of dumps received from elsewhere) and checks that the
# loader never looks there: no planted library says it was loaded, and the loader's
# own account (LD_DEBUG=libs) names no file in the folder and no relative path.
#   cmake -DTOOL=<zorbel-otp> -DPLANTED=<file;...> -DFOLDER=<folder> -DSAMPLE=<dump>
#         -P planted_libraries.cmake

file(REMOVE_RECURSE ${FOLDER})
file(MAKE_DIRECTORY ${FOLDER})
file(COPY ${PLANTED} DESTINATION ${FOLDER})

function(run_in_folder expected_out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH --unset=LD_PRELOAD LD_DEBUG=libs
            ${TOOL} ${ARGN}
    WORKING_DIRECTORY ${FOLDER}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(JOIN " " command ${ARGN})
  if(NOT rc EQUAL 0 OR NOT out MATCHES "${expected_out}")
    message(FATAL_ERROR "zorbel-otp ${command}: exit ${rc}\n${out}\n${err}")
  endif()
  if(err MATCHES "planted library loaded: [^\n]*")
    message(FATAL_ERROR "zorbel-otp ${command}: ${CMAKE_MATCH_0}")
  endif()
  string(REPLACE "\n" ";" lines "${err}")
  set(tried 0)
  foreach(line IN LISTS lines)
    if(line MATCHES "trying file=(.*)$")
      math(EXPR tried "${tried} + 1")
      set(file "${CMAKE_MATCH_1}")
      string(FIND "${file}" "${FOLDER}/" in_folder)
      if(NOT file MATCHES "^/" OR in_folder EQUAL 0)
        message(FATAL_ERROR "zorbel-otp ${command}: the loader looked in the working folder: ${line}")
      endif()
    endif()
  endforeach()
  # Without the loader's account the check above would pass having seen nothing.
  if(tried EQUAL 0)
    message(FATAL_ERROR "zorbel-otp ${command}: no LD_DEBUG=libs lines on stderr\n${err}")
  endif()
  message(STATUS "zorbel-otp ${command}: ${tried} files tried, none in ${FOLDER}")
endfunction()

run_in_folder("^zorbel-otp [0-9]" --version)
run_in_folder("\nPublished: ok[,\n]" inspect --device-root ${FOLDER}/device ${SAMPLE})
