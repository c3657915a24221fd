# What a cross build with one of Debian's cross compilers needs, for the
# target whose triple is QUILLBOX_TRIPLE and whose qemu-user is
# QUILLBOX_QEMU (set by aarch64.cmake or armhf.cmake, which include this).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${QUILLBOX_TRIPLE}-g++)
# The tests run under qemu-user-static.
set(CMAKE_CROSSCOMPILING_EMULATOR ${QUILLBOX_QEMU} -L /usr/${QUILLBOX_TRIPLE})
# Libraries and headers of the target only, never the build machine's: the
# cross toolchain's own tree, and multiarch packages (zlib1g-dev:arm64...).
set(CMAKE_FIND_ROOT_PATH /usr/${QUILLBOX_TRIPLE} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
