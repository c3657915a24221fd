# Cross build for 32-bit ARM boards (armhf: a Raspberry Pi on 32-bit
# Raspberry Pi OS) with Debian's g++-arm-linux-gnueabihf:
#   cmake -S . -B build-armhf --toolchain cmake/armhf.cmake
# The tests run under qemu-user-static (CMAKE_CROSSCOMPILING_EMULATOR);
# tools/check_arm does all of it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm-static -L /usr/arm-linux-gnueabihf)
# Libraries and headers of the target only, never the build machine's.
# The cross toolchain's own tree, and multiarch packages (zlib1g-dev:armhf...).
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
