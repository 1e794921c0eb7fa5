# Checks the dynamic symbols of the built calibration library with the toolchain's nm
# (so the ARM build is checked with the ARM nm):
#   cmake -DNM=<nm> -DLIBRARY=<file> -DCHECK=exports|allocators -P check_symbols.cmake
# exports:    it defines exactly the four functions the host resolves by name;
# allocators: none of its undefined symbols is an allocator: the library takes no heap.

function(dynamic_symbols kind out)
  execute_process(COMMAND ${NM} -D ${kind} ${LIBRARY}
                  OUTPUT_VARIABLE text RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${err}")
  endif()
  string(REPLACE "\n" ";" lines "${text}")
  set(names "")
  foreach(line IN LISTS lines)
    # "<address> <type> <name>" or "<type> <name>"; the version suffix is dropped.
    if(line MATCHES "([^ ]+)$")
      string(REGEX REPLACE "@.*$" "" name "${CMAKE_MATCH_1}")
      list(APPEND names ${name})
    endif()
  endforeach()
  list(SORT names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

if(CHECK STREQUAL "exports")
  dynamic_symbols(--defined-only defined)
  set(expected
    s5k3l8_vorn_eeprom_format_calibration_data
    s5k3l8_vorn_eeprom_format_lensshading
    s5k3l8_vorn_eeprom_get_calibration_items
    s5k3l8_vorn_eeprom_open_lib)
  if(NOT defined STREQUAL expected)
    message(FATAL_ERROR "exported symbols: ${defined}\nexpected exactly: ${expected}")
  endif()
  message(STATUS "exports exactly: ${defined}")
elseif(CHECK STREQUAL "allocators")
  dynamic_symbols(--undefined-only undefined)
  set(found "")
  foreach(name IN LISTS undefined)
    # C allocators, and the mangled operator new, new[], delete and delete[] in all
    # their forms (_Znwj/_Znwm, _Znaj/_Znam, _ZdlPv..., _ZdaPv...).
    if(name MATCHES "^(malloc|calloc|realloc|reallocarray|free|posix_memalign|aligned_alloc|memalign|valloc|pvalloc|strdup|strndup|asprintf|vasprintf)$"
       OR name MATCHES "^_Zn[wa]" OR name MATCHES "^_Zd[la]")
      list(APPEND found ${name})
    endif()
  endforeach()
  if(found)
    message(FATAL_ERROR "the library calls allocators: ${found}")
  endif()
  message(STATUS "undefined symbols, none an allocator: ${undefined}")
else()
  message(FATAL_ERROR "CHECK must be exports or allocators")
endif()
