# Cross-builds seamvol for Linux on 64-bit ARM (arm64) with Debian's
# aarch64-linux-gnu cross compiler, and runs what it builds (the unit tests,
# the program under its end-to-end tests) under qemu's user-mode emulator.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(SEAMVOL_CROSS_TRIPLE aarch64-linux-gnu)
set(SEAMVOL_CROSS_QEMU qemu-aarch64-static)
set(SEAMVOL_DEBIAN_ARCHITECTURE arm64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross-linux.cmake)
