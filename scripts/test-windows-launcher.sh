#!/usr/bin/env bash
# The Windows launcher with its window, cross-built here and run under Wine:
# builds Qt for Windows once (scripts/windows-qt.sh; about 70 minutes, then
# cached), then runs the Windows tests (scripts/test-windows.sh), which with
# that Qt cross-build the launcher into build-windows/ and run
# tests/windows/launcher_under_wine.sh in a virtual display beside the
# engine's tests. Screenshots land in build-windows/launcher-under-wine/.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS

bash scripts/setup.sh
bash scripts/windows-deps.sh
bash scripts/windows-qt.sh
bash scripts/test-windows.sh
echo "windows launcher tests: done in $((SECONDS - started)) s"
