#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and runs
# every test: the full build, then the engine's tests again under ASan and
# UBSan, then a Release build of the engine and the tools (the optimiser's
# warnings differ from those of the other builds), a short run of the fuzz
# targets, a few kill -9 trials, and the Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
# Where the time goes, for the CI log: minutes since the start after each part.
part() { echo "test: $1 done at $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s" >&2; }

bash scripts/setup.sh
part "setup"

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
common=(-G Ninja -DDUNMARR_WERROR=ON)
if command -v ccache >/dev/null; then common+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi

cmake -S . -B build "${common[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
part "build and tests"

cmake -S . -B build-sanitize "${common[@]}" -DCMAKE_BUILD_TYPE=Debug \
  -DDUNMARR_SANITIZE=ON -DDUNMARR_BUILD_WINDOW=OFF >/dev/null
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
part "sanitizer build and tests"

cmake -S . -B build-release "${common[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DDUNMARR_BUILD_WINDOW=OFF -DDUNMARR_TESTS=OFF >/dev/null
cmake --build build-release -j "$jobs"
part "release build"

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
