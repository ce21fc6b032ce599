# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the posix thread
# model, which std::thread and std::jthread need).
#   cmake -S . -B build-windows -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)

# Libraries and headers come from the mingw sysroot and the folders listed in
# CMAKE_PREFIX_PATH (the cross-built dependencies); programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The launcher's window links the Qt cross-built by scripts/windows-qt.sh:
#   -DDUNMARR_WINDOWS_QT=<its qt6 folder> -DQT_HOST_PATH=/usr
#   -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
if(DUNMARR_WINDOWS_QT)
  list(APPEND CMAKE_FIND_ROOT_PATH "${DUNMARR_WINDOWS_QT}")
  list(APPEND CMAKE_PREFIX_PATH "${DUNMARR_WINDOWS_QT}")
endif()

# Programs carry the C++ and thread runtimes inside: nothing to deploy beside
# them, and Wine needs no path to libwinpthread or libstdc++.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests and other build steps run the programs under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
