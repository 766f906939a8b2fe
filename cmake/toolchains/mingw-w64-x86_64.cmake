# CMake toolchain file: cross-build for 64-bit Windows from Linux with
# MinGW-w64 (Debian package g++-mingw-w64-x86-64-posix).
#
#   cmake --preset windows      (or: make windows)
#
# The compiler is named with its "-posix" suffix on purpose: that GCC uses
# the POSIX thread model (winpthreads), which std::thread, std::mutex and
# the timed waits need. Its "-win32" sibling, which the mingw-w64
# meta-package also installs and which may then own the unsuffixed
# x86_64-w64-mingw32-g++ name, has no std::thread in GCC 12.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KORVANE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_CXX_COMPILER ${KORVANE_MINGW_TRIPLE}-g++-posix)

# Headers and libraries come from the MinGW-w64 sysroot only; programs
# (cmake, ninja) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${KORVANE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
