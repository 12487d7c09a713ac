# Cross-builds seamvol for Linux on 32-bit ARM (armhf) with Debian's
# arm-linux-gnueabihf cross compiler, and runs what it builds (the unit tests,
# the program under its end-to-end tests) under qemu's user-mode emulator.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(SEAMVOL_CROSS_TRIPLE arm-linux-gnueabihf)
set(SEAMVOL_CROSS_QEMU qemu-arm-static)
set(SEAMVOL_DEBIAN_ARCHITECTURE armhf)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross-linux.cmake)

# The notes that GCC 7.1 changed how some arguments are passed on ARM speak
# to code built with a compiler older than that, which none of this is.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
