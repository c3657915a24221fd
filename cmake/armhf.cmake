# Cross build for 32-bit ARM boards (armhf: a Raspberry Pi on 32-bit
# Raspberry Pi OS) with Debian's g++-arm-linux-gnueabihf:
#   cmake -S . -B build-armhf --toolchain cmake/armhf.cmake
# tools/check_arm builds, tests and packages it.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(QUILLBOX_TRIPLE arm-linux-gnueabihf)
set(QUILLBOX_QEMU qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
