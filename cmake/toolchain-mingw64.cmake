# Cross-builds Vemtor for 64-bit Windows with Debian's mingw-w64 (posix
# threads, so that std::thread and friends exist):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
#         -DVEMTOR_WINDOWS_DEPS=<prefix printed by scripts/windows-deps.sh>
# VEMTOR_WINDOWS_DEPS is the prefix that holds SDL2 and GLEW built for Windows
# (include/, lib/, lib/cmake/); only it and the compiler's own sysroot are
# searched, never the host's /usr.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)

# try_compile projects read this file again; they need the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VEMTOR_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet})
if(VEMTOR_WINDOWS_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${VEMTOR_WINDOWS_DEPS})
endif()
# Programs run on the build machine; libraries, headers and packages come
# from the Windows side only.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs (and anything else CMake runs of the target's) go through
# Wine, on a prefix and an X server the runner sets up itself.
get_filename_component(CMAKE_CROSSCOMPILING_EMULATOR
  ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh ABSOLUTE)
