# Cross-builds seamvol for Linux on 64-bit ARM (arm64) with Debian's
# aarch64-linux-gnu cross compiler, and runs what it builds (the unit tests,
# the program under its end-to-end tests) under qemu's user-mode emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The program is static; the test programs find the target's C and C++
# libraries where Debian's cross compiler keeps them.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -L /usr/aarch64-linux-gnu)
# The program itself is static and runs under the emulator alone: with a
# prefix, qemu would show it the prefix's folders in place of the system's
# (a listing of / among them).
set(SEAMVOL_PROGRAM_EMULATOR qemu-aarch64-static)
# The architecture as Debian names it, for the package.
set(SEAMVOL_DEBIAN_ARCHITECTURE arm64)
