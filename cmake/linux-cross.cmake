# Cross-compiling for Linux on another processor with Debian's cross compilers,
# the tests (and the program they start) run under qemu-user with the target's
# own C library: cmake -DWIRPEL_TARGET=aarch64-linux-gnu (or arm-linux-gnueabihf).
set(CMAKE_SYSTEM_NAME Linux)
if(WIRPEL_TARGET STREQUAL "aarch64-linux-gnu")
  set(CMAKE_SYSTEM_PROCESSOR aarch64)
  set(qemu qemu-aarch64)
elseif(WIRPEL_TARGET STREQUAL "arm-linux-gnueabihf")
  set(CMAKE_SYSTEM_PROCESSOR armv7l)
  set(qemu qemu-arm)
else()
  message(FATAL_ERROR "WIRPEL_TARGET must be aarch64-linux-gnu or arm-linux-gnueabihf, not '${WIRPEL_TARGET}'")
endif()
set(CMAKE_C_COMPILER ${WIRPEL_TARGET}-gcc)
set(CMAKE_CXX_COMPILER ${WIRPEL_TARGET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${WIRPEL_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
find_program(QEMU_PROGRAM ${qemu} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_PROGRAM} -L /usr/${WIRPEL_TARGET})
# try_compile projects see the target too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES WIRPEL_TARGET)
