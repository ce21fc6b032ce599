#!/usr/bin/env bash
# The Windows launcher with its window, cross-built here and run under Wine:
# builds Qt for Windows once (scripts/windows-qt.sh; about 70 minutes, then
# cached), cross-builds the launcher, dunmarr-cli and a stand-in program into
# build-windows-launcher/, and runs tests/windows/launcher_under_wine.sh in a
# virtual display. Its screenshots land in build-windows-launcher/launcher-under-wine/.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
jobs=$(nproc)

bash scripts/setup.sh
bash scripts/windows-deps.sh
bash scripts/windows-qt.sh
qt=${DUNMARR_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/dunmarr/mingw}/qt6

# A Wine prefix of this build's own (its shortcuts and C:\Games stay in it).
export DUNMARR_WINEPREFIX=${DUNMARR_WINEPREFIX:-$PWD/build-windows-launcher/wine}
options=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
         -DDUNMARR_WERROR=ON -DDUNMARR_BUILD_WINDOW=ON -DDUNMARR_WINDOWS_QT="$qt"
         -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)
if command -v ccache >/dev/null; then options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B build-windows-launcher "${options[@]}" >/dev/null
cmake --build build-windows-launcher -j "$jobs" --target dunmarr-launcher stand_in dunmarr-cli
ctest --test-dir build-windows-launcher -L launcher --output-on-failure
echo "windows launcher tests: done in $((SECONDS - started)) s"
