# Cross build for 32-bit ARM with Debian's arm-linux-gnueabi toolchain, with code
# generation matching the device's armeabi-v7a ABI (ARMv7-A, Thumb-2, VFPv3-D16, float
# arguments in core registers). The binaries run here under qemu-arm.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(ZORBEL_ARM_TRIPLE arm-linux-gnueabi)
set(ZORBEL_ARM_SYSROOT /usr/${ZORBEL_ARM_TRIPLE})
set(CMAKE_C_COMPILER ${ZORBEL_ARM_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ZORBEL_ARM_TRIPLE}-g++)

# The floating-point unit the code may use: vfpv3-d16 by default; neon (as Android's
# own toolchain takes for armeabi-v7a) for the arm-neon preset's instruction counts.
if(NOT DEFINED ZORBEL_ARM_FPU)
  set(ZORBEL_ARM_FPU vfpv3-d16)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZORBEL_ARM_FPU)
set(ZORBEL_ARM_FLAGS "-march=armv7-a -mthumb -mfloat-abi=softfp -mfpu=${ZORBEL_ARM_FPU}")
set(CMAKE_C_FLAGS_INIT "${ZORBEL_ARM_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${ZORBEL_ARM_FLAGS}")

set(CMAKE_FIND_ROOT_PATH ${ZORBEL_ARM_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L ${ZORBEL_ARM_SYSROOT})
