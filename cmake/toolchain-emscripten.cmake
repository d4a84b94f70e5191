# Builds Vemtor for the browser (WebAssembly and WebGL2) with Debian's
# Emscripten:
#   cmake -S . -B build-web -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-emscripten.cmake \
#         -DVEMTOR_WEB_DEPS=<prefix printed by scripts/web-deps.sh>
# VEMTOR_WEB_DEPS holds SDL2 built for the web (include/, lib/, lib/cmake/)
# and a link to GLM's headers; only it and Emscripten's own sysroot are
# searched, never the host's /usr. Emscripten's ports are not used: they
# download.
if(NOT EMSCRIPTEN_ROOT_PATH)
  set(EMSCRIPTEN_ROOT_PATH /usr/share/emscripten)
endif()
include(${EMSCRIPTEN_ROOT_PATH}/cmake/Modules/Platform/Emscripten.cmake)

# try_compile projects read this file again; they need the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VEMTOR_WEB_DEPS EMSCRIPTEN_ROOT_PATH)
if(VEMTOR_WEB_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${VEMTOR_WEB_DEPS})
endif()

# emcc's JavaScript optimiser needs Debian's node-acorn, which a node that
# is not Debian's own (such as one from another repository) finds only
# through NODE_PATH.
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
set(CMAKE_C_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
