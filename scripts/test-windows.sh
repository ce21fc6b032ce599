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

# The presets windows-cross and, with the Qt for Windows, windows-cross-window.
options=(-DDUNMARR_LINUX_CLI="$linux_cli")
qt=$(windows_deps_dir)/qt6
if bash scripts/windows-qt.sh --check; then
  window=ON
  preset=windows-cross-window
  options+=(-DDUNMARR_WINDOWS_QT="$qt")
else
  window=OFF
  preset=windows-cross
fi
configure_preset "$preset" "${options[@]}" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
ctest --preset "$preset" -j "$jobs" -LE launcher
if [ "$window" = ON ]; then
  # By itself: it drives windows and times the launcher's closing.
  ctest --preset "$preset" -L launcher
else
  echo "windows launcher tests: skipped: no Qt for Windows in the cache" \
       "(bash scripts/test-windows-launcher.sh builds it once, about 70 minutes)"
fi
echo "windows tests: done in $((SECONDS - started)) s"
