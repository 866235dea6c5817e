# Cross-build for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu; the
# test programs run under qemu-user with the ARM C library of the sysroot.
# On ARM the lighting takes its portable kernel, and GCC would contract
# products and sums into fused multiply-adds unless told not to: the
# project's -ffp-contract=off reaches this compiler like any other.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(VESMAREL_AARCH64_SYSROOT /usr/aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH ${VESMAREL_AARCH64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${VESMAREL_AARCH64_SYSROOT})
