#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and runs
# every test: the full build, then the engine's tests again under ASan and
# UBSan, then a Release build of the engine and the tools (the optimiser's
# warnings differ from those of the other builds), the single-file Linux
# launcher when its Qt is in the cache, a short run of the fuzz
# targets, a few kill -9 trials, and the Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=lib.sh
. scripts/lib.sh
started=$SECONDS
# Where the time goes, for the CI log: minutes since the start after each part.
part() { echo "test: $1 done at $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s" >&2; }

bash scripts/setup.sh
part "setup"

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
# The peer-to-peer engine, built once into its cache folder.
libtorrent_dir=$(DUNMARR_JOBS=$jobs bash scripts/libtorrent.sh)
part "libtorrent"
# The three builds are presets of CMakePresets.json: linux, linux-sanitize, linux-release.
configure_preset linux -DDUNMARR_LIBTORRENT_DIR="$libtorrent_dir" >/dev/null
cmake --build --preset linux -j "$jobs"
ctest --preset linux -j "$jobs"
part "build and tests"

configure_preset linux-sanitize -DDUNMARR_LIBTORRENT_DIR="$libtorrent_dir" >/dev/null
cmake --build --preset linux-sanitize -j "$jobs"
ctest --preset linux-sanitize -j "$jobs"
part "sanitizer build and tests"

configure_preset linux-release -DDUNMARR_LIBTORRENT_DIR="$libtorrent_dir" >/dev/null
cmake --build --preset linux-release -j "$jobs"
part "release build"

# The single-file Linux launcher and the window's tests against its static Qt,
# when that Qt is in the cache (scripts/linux-qt.sh, about 90 minutes once).
bash scripts/test-linux-static.sh
part "static linux launcher"

# A short run of every fuzz target, and a few crash trials against nginx.
bash scripts/fuzz.sh 20000
part "fuzz build and runs"
bash scripts/kill-trial.sh 5 60
part "kill trial"

# The engine, the platform layer and dunmarr-cli cross-built for Windows with
# mingw-w64 and tested under Wine; the launcher with its window too when the
# Qt for Windows is in the cache (building it takes about 70 minutes, more than
# a test run can spend).
bash scripts/test-windows.sh
part "windows build and tests"
