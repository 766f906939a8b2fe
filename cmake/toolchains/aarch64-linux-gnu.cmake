# Cross build for 64-bit ARM Linux (aarch64) with Debian's cross compilers
# (apt-get install g++-aarch64-linux-gnu); used by the aarch64 preset
# (`make arm64`, build/aarch64/). The top CMakeLists.txt links the
# executables statically in this build, so they run on any aarch64 Linux
# and, here, under `qemu-aarch64` (package qemu-user) without a sysroot.
# CMake runs the target programs it tests (ctest, GoogleTest's test
# discovery) through CMAKE_CROSSCOMPILING_EMULATOR.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(KORVANE_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${KORVANE_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${KORVANE_CROSS_TRIPLE}-g++)

# Target headers and libraries come from the cross toolchain's own tree
# (/usr/aarch64-linux-gnu), programs (python3, node, qemu) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${KORVANE_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -L: the target's loader and shared libraries for a program that is not
# static (the engine and the test binary are; this only helps others).
find_program(KORVANE_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static)
if(KORVANE_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVANE_QEMU_AARCH64} -L /usr/${KORVANE_CROSS_TRIPLE})
endif()
