#!/usr/bin/env bash
# The Windows part of the tests: the engine, the platform layer and
# dunmarr-cli.exe cross-built with mingw-w64 into build-windows/ and run under
# Wine (the engine's tests, the resources, sync against nginx on loopback).
# Prepares the libraries first (scripts/windows-deps.sh; cached after the first
# run). A Linux build in build/ lets the publish check compare with Linux.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
jobs=$(nproc)

bash scripts/windows-deps.sh
linux_cli=""
[ -x build/tools/dunmarr-cli ] && linux_cli=$PWD/build/tools/dunmarr-cli

# A Wine prefix of this build's own: no other user of Wine shares its
# wineserver, which ends with this script.
export DUNMARR_WINEPREFIX=${DUNMARR_WINEPREFIX:-$PWD/build-windows/wine}
trap 'WINEPREFIX=$DUNMARR_WINEPREFIX wineserver -k 2>/dev/null || true' EXIT

options=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
         -DDUNMARR_WERROR=ON -DDUNMARR_LINUX_CLI="$linux_cli")
if command -v ccache >/dev/null; then options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B build-windows "${options[@]}" >/dev/null
cmake --build build-windows -j "$jobs"
ctest --test-dir build-windows --output-on-failure -j "$jobs"
echo "windows tests: done in $((SECONDS - started)) s"
