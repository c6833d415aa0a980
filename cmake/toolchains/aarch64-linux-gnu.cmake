# Cross-builds varnel for 64-bit ARM Linux with Debian's aarch64-linux-gnu tool
# chain. The arm64 libraries come from the foreign arm64 architecture installed
# side by side with the amd64 ones (scripts/install-deps-arm64.sh), so they live
# in the multiarch folders /usr/lib/aarch64-linux-gnu and /usr/include/aarch64-linux-gnu
# rather than under a separate sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(VARNEL_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${VARNEL_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VARNEL_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${VARNEL_CROSS_TRIPLE})

# Test programs, test discovery and anything else CMake runs go through the
# user-mode emulator, so CTest runs the arm64 tests unchanged.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)

# Never let a search fall back on the build machine's own libraries: a stray
# x86-64 archive would only fail at link time, far from its cause. Build tools
# (programs) are still the host's.
set(CMAKE_IGNORE_PATH
  /usr/lib/x86_64-linux-gnu
  /usr/lib/x86_64-linux-gnu/cmake
  /usr/include/x86_64-linux-gnu
  /usr/lib/gcc/x86_64-linux-gnu
  /lib/x86_64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
