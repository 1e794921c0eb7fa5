# The package python3-zorbel-otp (component python): the package zorbel_otp in
# Debian's dist-packages. Its interpreter dependency is worked out as Debian's Python
# helpers work it out for an extension module: the interpreter versions Debian
# supports (py3versions) must hold the one the module is built for, which it then
# depends on alone, and numpy's C ABI comes from the file numpy ships for its helper
# (/usr/share/numpy3/versions: the ABI and the oldest numpy with this API).
find_program(ZORBEL_PY3VERSIONS py3versions REQUIRED)
execute_process(COMMAND ${ZORBEL_PY3VERSIONS} --supported --version
  OUTPUT_VARIABLE ZORBEL_PYTHON_SUPPORTED OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
set(ZORBEL_PYTHON_BUILT ${ZORBEL_PYTHON_VERSION_MAJOR}.${ZORBEL_PYTHON_VERSION_MINOR})
separate_arguments(ZORBEL_PYTHON_SUPPORTED)
if(NOT ZORBEL_PYTHON_BUILT IN_LIST ZORBEL_PYTHON_SUPPORTED)
  message(FATAL_ERROR "The Python module is built for python${ZORBEL_PYTHON_BUILT}, which "
                      "Debian's python3 does not support (py3versions: ${ZORBEL_PYTHON_SUPPORTED})")
endif()
math(EXPR ZORBEL_PYTHON_NEXT_MINOR "${ZORBEL_PYTHON_VERSION_MINOR} + 1")

set(ZORBEL_NUMPY_VERSIONS /usr/share/numpy3/versions)
file(STRINGS ${ZORBEL_NUMPY_VERSIONS} ZORBEL_NUMPY_ABI REGEX "^abi ")
file(STRINGS ${ZORBEL_NUMPY_VERSIONS} ZORBEL_NUMPY_API_MIN REGEX "^api-min-version ")
string(REPLACE "abi " "" ZORBEL_NUMPY_ABI "${ZORBEL_NUMPY_ABI}")
string(REPLACE "api-min-version " "" ZORBEL_NUMPY_API_MIN "${ZORBEL_NUMPY_API_MIN}")
if(NOT ZORBEL_NUMPY_ABI OR NOT ZORBEL_NUMPY_API_MIN)
  message(FATAL_ERROR "${ZORBEL_NUMPY_VERSIONS} names no abi and api-min-version (python3-numpy)")
endif()

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME ${ZORBEL_DEBIAN_PYTHON})
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
  "python3 (>= ${ZORBEL_PYTHON_BUILT}~), python3 (<< ${ZORBEL_PYTHON_VERSION_MAJOR}.${ZORBEL_PYTHON_NEXT_MINOR}), python3-numpy (>= ${ZORBEL_NUMPY_API_MIN}), python3-numpy-abi${ZORBEL_NUMPY_ABI}")
# frame() imports pandas; the rest does not need it.
set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS python3-pandas)
# The library, and the stand-ins with the host-calls library in the tool's private folder.
set(CPACK_COMPONENT_PYTHON_DEPENDS runtime tool)
set(CPACK_DEBIAN_PYTHON_DESCRIPTION
  "Python module for the S5K3L8 EEPROM calibration library's verdicts
zorbel_otp runs the calibration library on EEPROM dumps of the S5K3L8 camera
module as zorbel-otp does, in its emulated camera host, and gives a test
station's Python scripts what the library made of each dump: the published
status and error mask, each block's verdict, the decoded values, the
lens-shading and PDAF meshes as numpy arrays, the export's bytes and the log
lines. It checks lots against a limits file and gives them as pandas frames.")
