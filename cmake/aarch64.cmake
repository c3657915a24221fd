# Cross build for 64-bit ARM boards (arm64) with Debian's
# g++-aarch64-linux-gnu:
#   cmake -S . -B build-arm64 --toolchain cmake/aarch64.cmake
# tools/check_arm builds, tests and packages it.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(QUILLBOX_TRIPLE aarch64-linux-gnu)
set(QUILLBOX_QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
