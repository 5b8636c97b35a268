# Cross build for 64-bit ARM Linux (a Raspberry Pi 3 or later under a 64-bit system) with
# Debian's g++-aarch64-linux-gnu; the tests run under Debian's qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(TONVALE_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${TONVALE_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TONVALE_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${TONVALE_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The emulator finds the target's loader and libraries under the cross sysroot. ctest runs each
# test through it, and the tests that start the command line start it through it too.
find_program(TONVALE_QEMU_AARCH64 qemu-aarch64)
if(NOT TONVALE_QEMU_AARCH64)
  set(TONVALE_QEMU_AARCH64 qemu-aarch64)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${TONVALE_QEMU_AARCH64} -L /usr/${TONVALE_CROSS_TRIPLE})
