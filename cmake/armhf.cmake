# The meter's board: a Cortex-A9 (ARMv7-A, NEON, hard float) running Linux, cross-built with Debian
# 12's own tools and libraries (multiarch armhf; the packages are the ":armhf" lines of
# packages.txt, which make deps installs):
#
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/armhf.cmake [-DQV7_FLAVOUR=device]
#
# The programs built run on this machine under qemu-arm, which CTest puts in front of every test
# (CMAKE_CROSSCOMPILING_EMULATOR).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)

set(QV7_TARGET_TRIPLET arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${QV7_TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QV7_TARGET_TRIPLET}-g++)
# The armhf libraries live beside the host's in /usr/lib/arm-linux-gnueabihf, with no sysroot: the
# find calls search the multiarch directories of this architecture and no other.
set(CMAKE_LIBRARY_ARCHITECTURE ${QV7_TARGET_TRIPLET})

# The board's processor, its vector unit and its calling convention.
set(QV7_BOARD_FLAGS "-mcpu=cortex-a9 -mfpu=neon -mfloat-abi=hard")
set(CMAKE_C_FLAGS_INIT "${QV7_BOARD_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${QV7_BOARD_FLAGS}")

# pkg-config reads the armhf libraries' descriptions only (and the architecture-independent ones).
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${QV7_TARGET_TRIPLET}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# qemu-arm runs without -L: the programs' loader is then the multiarch C library's own
# (/lib/ld-linux-armhf.so.3 of libc6:armhf), the one they load their libraries with. The cross
# toolchain's copy under /usr/arm-linux-gnueabihf is another build of the C library, and mixing the
# two crashes every thread start.
find_program(QV7_QEMU_ARM qemu-arm REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QV7_QEMU_ARM})
