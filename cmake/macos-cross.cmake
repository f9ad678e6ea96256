# Cross-compiles for macOS from Linux (scripts/cross-macos.sh sets it up):
# the compilers are wrappers around the pinned cross compiler for one
# architecture, and every library is found inside a directory that stands
# for the Mac's file system, where Homebrew's prefix is laid out as a Mac
# has it (scripts/homebrew-prefix.sh): /opt/homebrew on arm64, /usr/local
# on x86_64. Nothing names a library's path: CMake's own search for Darwin
# finds them there, as it does on a Mac.
# Environment, read here and again in CMake's compiler checks:
#   TOLVANE_CROSS_ARCH    arm64 or x86_64
#   TOLVANE_CROSS_TOOLS   directory of the wrappers cc, c++, ar and ranlib
#   TOLVANE_CROSS_ROOT    the Mac's file system, as far as the build sees it
#   TOLVANE_CROSS_MACOS   the oldest macOS to run on (11.0 when unset); the
#                         wrappers' target names the same version
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR $ENV{TOLVANE_CROSS_ARCH})
set(CMAKE_C_COMPILER $ENV{TOLVANE_CROSS_TOOLS}/cc)
set(CMAKE_CXX_COMPILER $ENV{TOLVANE_CROSS_TOOLS}/c++)
set(CMAKE_AR $ENV{TOLVANE_CROSS_TOOLS}/ar CACHE FILEPATH "")
set(CMAKE_RANLIB $ENV{TOLVANE_CROSS_TOOLS}/ranlib CACHE FILEPATH "")
# The cross compiler brings the SDK headers and link stubs itself: no
# Xcode, no sysroot, no -arch flags.
set(CMAKE_OSX_SYSROOT "" CACHE PATH "")
set(CMAKE_OSX_ARCHITECTURES "" CACHE STRING "")
# The universal release runs on macOS 11.0 and later; the check builds
# once more for 13.0, as a native build on a Mac of today targets its own
# version.
if(DEFINED ENV{TOLVANE_CROSS_MACOS})
  set(CMAKE_OSX_DEPLOYMENT_TARGET $ENV{TOLVANE_CROSS_MACOS} CACHE STRING "The oldest macOS the program runs on")
else()
  set(CMAKE_OSX_DEPLOYMENT_TARGET 11.0 CACHE STRING "The oldest macOS the program runs on")
endif()
# Every search of a library, header or package happens below the Mac's
# file system and nowhere else (the Linux machine's own libraries are
# never taken); programs are the Linux machine's.
set(CMAKE_FIND_ROOT_PATH $ENV{TOLVANE_CROSS_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
