# Cross build for 32-bit ARM with clang, the compiler of every Android build: ARMv7-A,
# Thumb-2, NEON, float arguments in core registers (armeabi-v7a as the platform's own
# toolchain builds it), with Debian's arm-linux-gnueabi binutils, C library and C++
# library. No sysroot: Debian's libc.so script names absolute paths, which a sysroot
# would prefix; -B names the folder of the cross binutils, whose linker clang then
# runs. The binaries run here under qemu-arm.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(ZORBEL_ARM_TRIPLE arm-linux-gnueabi)
set(ZORBEL_ARM_LIBC_DIR /usr/${ZORBEL_ARM_TRIPLE})
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET armv7a-linux-gnueabi)
set(CMAKE_CXX_COMPILER_TARGET armv7a-linux-gnueabi)

set(ZORBEL_ARM_FLAGS "-mthumb -mfpu=neon -mfloat-abi=softfp -B${ZORBEL_ARM_LIBC_DIR}/bin")
set(CMAKE_C_FLAGS_INIT "${ZORBEL_ARM_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${ZORBEL_ARM_FLAGS}")

# The cross binutils for archives, symbols and disassembly (the workstation's know only
# its own machine).
set(CMAKE_AR /usr/bin/${ZORBEL_ARM_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/${ZORBEL_ARM_TRIPLE}-ranlib CACHE FILEPATH "")
set(CMAKE_NM /usr/bin/${ZORBEL_ARM_TRIPLE}-nm CACHE FILEPATH "")
set(CMAKE_OBJDUMP /usr/bin/${ZORBEL_ARM_TRIPLE}-objdump CACHE FILEPATH "")
set(CMAKE_READELF /usr/bin/${ZORBEL_ARM_TRIPLE}-readelf CACHE FILEPATH "")
set(CMAKE_STRIP /usr/bin/${ZORBEL_ARM_TRIPLE}-strip CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH ${ZORBEL_ARM_LIBC_DIR})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L ${ZORBEL_ARM_LIBC_DIR})
