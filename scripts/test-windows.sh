#!/usr/bin/env bash
# The Windows part of the tests: the engine, the platform layer and
# dunmarr-cli.exe cross-built with mingw-w64 into build-windows/ and run under
# Wine (the engine's tests, the resources, sync against nginx on loopback).
# When the Qt for Windows is in the cache (scripts/windows-qt.sh), the launcher
# with its window too, and its test under Wine in a virtual display
# (tests/windows/launcher_under_wine.sh; screenshots in
# build-windows/launcher-under-wine/); otherwise it says that it skipped them.
# Prepares the libraries first (scripts/windows-deps.sh; cached after the first
# run). A Linux build in build/ lets the publish check compare with Linux.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=lib.sh
. scripts/lib.sh
started=$SECONDS
jobs=$(nproc)

bash scripts/windows-deps.sh
linux_cli=""
[ -x build/tools/dunmarr-cli ] && linux_cli=$PWD/build/tools/dunmarr-cli

# A Wine prefix of this build's own: no other user of Wine shares its
# wineserver, which stays for the whole script (no session ends and starts
# again between tests) and ends with it.
export DUNMARR_WINEPREFIX=${DUNMARR_WINEPREFIX:-$PWD/build-windows/wine}
export DUNMARR_WINE_PERSISTENT=1
trap 'WINEPREFIX=$DUNMARR_WINEPREFIX wineserver -k 2>/dev/null || true' EXIT

options=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
         -DDUNMARR_WERROR=ON -DDUNMARR_LINUX_CLI="$linux_cli")
if command -v ccache >/dev/null; then options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
qt=$(windows_deps_dir)/qt6
if bash scripts/windows-qt.sh --check; then
  window=ON
  options+=(-DDUNMARR_BUILD_WINDOW=ON -DDUNMARR_WINDOWS_QT="$qt"
            -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)
else
  window=OFF
  options+=(-DDUNMARR_BUILD_WINDOW=OFF)
fi
cmake -S . -B build-windows "${options[@]}" >/dev/null
cmake --build build-windows -j "$jobs"
ctest --test-dir build-windows --output-on-failure -j "$jobs" -LE launcher
if [ "$window" = ON ]; then
  # By itself: it drives windows and times the launcher's closing.
  ctest --test-dir build-windows --output-on-failure -L launcher
else
  echo "windows launcher tests: skipped: no Qt for Windows in the cache" \
       "(bash scripts/test-windows-launcher.sh builds it once, about 70 minutes)"
fi
echo "windows tests: done in $((SECONDS - started)) s"
