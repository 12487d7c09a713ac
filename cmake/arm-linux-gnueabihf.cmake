# Cross-builds seamvol for Linux on 32-bit ARM (armhf) with Debian's
# arm-linux-gnueabihf cross compiler, and runs what it builds (the unit tests,
# the program under its end-to-end tests) under qemu's user-mode emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

# The notes that GCC 7.1 changed how some arguments are passed on ARM speak
# to code built with a compiler older than that, which none of this is.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The program is static; the test programs find the target's C and C++
# libraries where Debian's cross compiler keeps them.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm-static -L /usr/arm-linux-gnueabihf)
# The program itself is static and runs under the emulator alone: with a
# prefix, qemu would show it the prefix's folders in place of the system's
# (a listing of / among them).
set(SEAMVOL_PROGRAM_EMULATOR qemu-arm-static)
# The architecture as Debian names it, for the package.
set(SEAMVOL_DEBIAN_ARCHITECTURE armhf)
