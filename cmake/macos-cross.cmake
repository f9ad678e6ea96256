# Cross-compiles for macOS from Linux (scripts/cross-macos.sh sets it up):
# the compilers are wrappers around the pinned cross compiler for one
# architecture, and the libraries are those cross-built into one prefix.
# Environment, read here and again in CMake's compiler checks:
#   TOLVANE_CROSS_ARCH    arm64 or x86_64
#   TOLVANE_CROSS_TOOLS   directory of the wrappers cc, c++, ar and ranlib
#   TOLVANE_CROSS_PREFIX  prefix holding include/ and lib/ for that architecture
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
set(CMAKE_FIND_ROOT_PATH $ENV{TOLVANE_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
