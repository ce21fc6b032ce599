#!/usr/bin/env bash
# Installs what is missing, builds, starts the bundled local update service and
# runs the launcher against it. The game folder is a throw-away one under
# build/demo-game (delete it to see a fresh download again).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
# Only what the window and the local service need, not the tests. The jobs
# are the build tool's default unless CMAKE_BUILD_PARALLEL_LEVEL says.
cmake --build build --target dunmarr-launcher dunmarr-cli
bash scripts/local-service.sh start
trap 'bash scripts/local-service.sh stop' EXIT
mkdir -p build/demo-game
LAUNCHER_GAME_DIR=$PWD/build/demo-game build/src/app/dunmarr-launcher "$@"
