# The library built alone for 32-bit ARM, as a user's CMake configures it with a
# toolchain file: once as the top-level project with CTest's BUILD_TESTING off, once
# taken into another project with add_subdirectory (tests/install/subproject/, whose
# own CTest tests are on). Neither configures a test, the tool or anything that needs
# the platform's own libraries; both build the library.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DTOOLCHAIN=... -DCTEST=... -P library_alone.cmake

# run(VAR COMMAND...): VAR = what the command printed; stops when it fails.
function(run var)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(JOIN " " command ${ARGN})
    message(FATAL_ERROR "${command}: exit ${rc}\n${out}${err}")
  endif()
  set(${var} "${out}" PARENT_SCOPE)
endfunction()

function(expect_no_tests tree)
  run(listed ${CTEST} -N --test-dir ${tree})
  if(NOT listed MATCHES "\nTotal Tests: 0\n")
    message(FATAL_ERROR "${tree}: tests configured:\n${listed}")
  endif()
endfunction()

function(expect_built file)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "${file}: not built")
  endif()
endfunction()

function(expect_left_out folder)
  if(EXISTS ${folder})
    message(FATAL_ERROR "${folder}: configured, but a build of the library alone has none")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})

set(alone ${WORK_DIR}/alone)
run(out ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${alone} -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}
        -DBUILD_TESTING=OFF)
expect_no_tests(${alone})
expect_left_out(${alone}/tools)
expect_left_out(${alone}/tests)
run(out ${CMAKE_COMMAND} --build ${alone} --target zorbel_s5k3l8_vorn_eeprom --parallel 2)
expect_built(${alone}/lib/libzorbel_s5k3l8_vorn_eeprom.so)

set(tree ${WORK_DIR}/tree)
run(out ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/subproject -B ${tree}
        -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DZORBEL_SOURCE_DIR=${SOURCE_DIR})
expect_no_tests(${tree})
foreach(folder tools tests hostemu bench fuzz)
  expect_left_out(${tree}/zorbel/${folder})
endforeach()
run(out ${CMAKE_COMMAND} --build ${tree} --parallel 2)
expect_built(${tree}/lib/libzorbel_s5k3l8_vorn_eeprom.so)
expect_built(${tree}/device_tree_consumer)
