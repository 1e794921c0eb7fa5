# Installs the build into PREFIX (or, given DEB_DIR and ROOT, unpacks the Debian
# packages of DEB_DIR into a fresh ROOT, whose usr/ is PREFIX), checks the tree's
# layout and run paths, builds the consumer project against it (CMake package and
# pkg-config file) and runs both programs: each must load the installed library with
# the stand-ins of the tree's private folder, and the library's calls must reach the
# log stand-in.
function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${text}")
endfunction()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(JOIN " " command ${ARGN})
    fail("${command}: exit ${rc}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

if(DEB_DIR)
  file(REMOVE_RECURSE ${ROOT} ${CONSUMER_BINARY_DIR})
  file(MAKE_DIRECTORY ${ROOT})
  file(GLOB debs ${DEB_DIR}/*.deb)
  foreach(deb IN LISTS debs)
    run(dpkg -x ${deb} ${ROOT})
  endforeach()
else()
  file(REMOVE_RECURSE ${PREFIX} ${CONSUMER_BINARY_DIR})
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})
endif()

set(private ${PREFIX}/${PLATFORM_LIBDIR})
set(present
  ${PREFIX}/${LIBDIR}/libzorbel_s5k3l8_vorn_eeprom.so
  ${PREFIX}/include/s5k3l8_vorn_eeprom.h
  ${PREFIX}/${LIBDIR}/cmake/zorbel_s5k3l8_vorn_eeprom/zorbel_s5k3l8_vorn_eeprom-config.cmake
  ${PREFIX}/${LIBDIR}/pkgconfig/zorbel_s5k3l8_vorn_eeprom.pc
  ${private}/liblog.so ${private}/libcutils.so ${private}/libzorbel_eeprom_util.so)
if(MAN_PAGE)
  list(APPEND present ${PREFIX}/share/man/man1/${MAN_PAGE})
endif()
foreach(file IN LISTS present)
  if(NOT EXISTS ${file})
    fail("not installed: ${file}")
  endif()
endforeach()
# In the library folder (a system's search path, once installed to /usr/local) they
# would shadow the system's own log and property libraries.
foreach(name liblog.so libcutils.so libzorbel_eeprom_util.so)
  if(EXISTS ${PREFIX}/${LIBDIR}/${name})
    fail("stand-in in the library folder: ${PREFIX}/${LIBDIR}/${name}")
  endif()
endforeach()

# Every installed program and library finds the tree's libraries from where it lies,
# and nothing outside the tree.
run(${CMAKE_COMMAND} -DREADELF=${READELF} -DTREE=${PREFIX} -DSEARCH_DIR=${PREFIX}
    -P ${RUN_PATH_CHECK})

# The page's content is ManualPage.CoversEveryCommand's; here its title and name line.
if(MAN_PAGE)
  file(STRINGS ${PREFIX}/share/man/man1/${MAN_PAGE} page)
  list(FILTER page INCLUDE REGEX "^\\.TH |^zorbel-otp \\\\- ")
  list(LENGTH page lines)
  list(GET page 0 title)
  if(NOT lines EQUAL 2 OR NOT title MATCHES "^\\.TH ZORBEL-OTP \"1\" \"[^\"]+\" \"zorbel-otp 1\\.0\\.0\" \"User Commands\"$")
    fail("manual page ${MAN_PAGE}: ${page}")
  endif()
endif()

# The consumer: a fresh project that knows only the installed tree.
set(ENV{PKG_CONFIG_PATH} ${PREFIX}/${LIBDIR}/pkgconfig)
run(${CMAKE_COMMAND} -S ${CONSUMER_SOURCE_DIR} -B ${CONSUMER_BINARY_DIR}
  -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${PREFIX})
run(${CMAKE_COMMAND} --build ${CONSUMER_BINARY_DIR})

file(REAL_PATH ${PREFIX}/${LIBDIR} libdir)
file(REAL_PATH ${private} private)
set(expected_out
  "items 0 0 0 0 0 0"
  "loaded ${libdir}/libzorbel_s5k3l8_vorn_eeprom.so"
  "loaded ${private}/liblog.so"
  "loaded ${private}/libcutils.so"
  "loaded ${private}/libzorbel_eeprom_util.so")
# The log stand-in prints each line as logcat shows it; the number is the call's line.
set(expected_err
  "^E/zorbel: <SENSOR><ERROR> s5k3l8_vorn_eeprom_get_calibration_items: [0-9]+: failed NULL pointer detected ctrl$"
  "^E/zorbel: <SENSOR><ERROR> s5k3l8_vorn_eeprom_get_calibration_items: [0-9]+: is_wbc:0,is_afc:0,is_lsc:0,is_dpc:0,is_insensor:0,  is_ois:0$")
foreach(program consumer_cmake_package consumer_pkg_config)
  run(${CONSUMER_BINARY_DIR}/${program})
  string(REGEX REPLACE "\n$" "" out "${out}")
  string(REPLACE "\n" ";" out_lines "${out}")
  set(seen "")
  foreach(line IN LISTS out_lines)
    if(line MATCHES "^loaded (.*)$")
      file(REAL_PATH ${CMAKE_MATCH_1} path)
      set(line "loaded ${path}")
    endif()
    list(APPEND seen "${line}")
  endforeach()
  if(NOT seen STREQUAL expected_out)
    string(REPLACE ";" "\n" seen "${seen}")
    string(REPLACE ";" "\n" want "${expected_out}")
    fail("${program} printed:\n${seen}\nexpected:\n${want}")
  endif()
  string(REGEX REPLACE "\n$" "" err "${err}")
  string(REPLACE "\n" ";" err_lines "${err}")
  list(LENGTH err_lines count)
  if(NOT count EQUAL 2)
    fail("${program} logged:\n${err}")
  endif()
  foreach(index 0 1)
    list(GET err_lines ${index} line)
    list(GET expected_err ${index} pattern)
    if(NOT line MATCHES "${pattern}")
      fail("${program} log line ${index}: ${line}\nexpected: ${pattern}")
    endif()
  endforeach()
endforeach()
