# What every cross build for Linux with one of Debian's cross compilers
# shares. The toolchain file that includes it sets SEAMVOL_CROSS_TRIPLE (the
# compiler's prefix, which is also where Debian keeps the target's
# libraries), SEAMVOL_CROSS_QEMU (qemu's user-mode emulator for the target)
# and SEAMVOL_DEBIAN_ARCHITECTURE (the architecture as Debian names it, for
# the package).
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${SEAMVOL_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${SEAMVOL_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${SEAMVOL_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The program is static; the test programs find the target's C and C++
# libraries where Debian's cross compiler keeps them.
set(CMAKE_CROSSCOMPILING_EMULATOR ${SEAMVOL_CROSS_QEMU} -L /usr/${SEAMVOL_CROSS_TRIPLE})
# The program itself is static and runs under the emulator alone: with a
# prefix, qemu would show it the prefix's folders in place of the system's
# (a listing of / among them).
set(SEAMVOL_PROGRAM_EMULATOR ${SEAMVOL_CROSS_QEMU})
