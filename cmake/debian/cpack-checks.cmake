# Read by cpack before it makes a package (CPACK_PROJECT_CONFIG_FILE): the Debian
# packages' dependencies come from dpkg-shlibdeps, and CPack would make the packages
# without them, saying only so, when it is missing.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(ZORBEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(NOT ZORBEL_DPKG_SHLIBDEPS)
    message(FATAL_ERROR "dpkg-shlibdeps is missing (Debian package dpkg-dev): "
                        "the packages would lack their dependencies")
  endif()
endif()
