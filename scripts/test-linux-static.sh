#!/usr/bin/env bash
# The single-file Linux launcher: builds it in build-static/ (the preset
# linux-static: the static Qt of scripts/linux-qt.sh, libcurl of
# scripts/linux-deps.sh) and runs its tests in a virtual display: the window's
# tests against that Qt through its xcb platform, and
# tests/release/static_launcher.sh (the libraries it needs, its size, its
# window with Debian's Qt hidden). Without the static Qt in the cache it says
# that it skipped them (scripts/linux-qt.sh builds it once, about 90 minutes).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=lib.sh
. scripts/lib.sh
started=$SECONDS
jobs=${DUNMARR_JOBS:-$(nproc)}

if ! bash scripts/linux-qt.sh --check; then
  echo "static linux launcher tests: skipped: no static Qt in $(linux_deps_dir)/qt6" \
       "(bash scripts/linux-qt.sh builds it once, about 90 minutes)"
  exit 0
fi
bash scripts/linux-deps.sh
configure_preset linux-static >/dev/null
cmake --build --preset linux-static -j "$jobs"
xvfb_pid=""
trap '[ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true' EXIT
start_xvfb 100 129 || { echo "test-linux-static: no virtual display" >&2; exit 1; }
ctest --preset linux-static -j "$jobs"
echo "static linux launcher tests: done in $((SECONDS - started)) s"
