# Toolchain of the device preset: the Android NDK's own toolchain file, from the NDK
# that ANDROID_NDK names (CMakeLists.txt stops first when it is not set).
if(NOT EXISTS "$ENV{ANDROID_NDK}/build/cmake/android.toolchain.cmake")
  message(FATAL_ERROR "ANDROID_NDK=$ENV{ANDROID_NDK} holds no build/cmake/android.toolchain.cmake")
endif()
include("$ENV{ANDROID_NDK}/build/cmake/android.toolchain.cmake")
