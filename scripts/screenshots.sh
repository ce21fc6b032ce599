#!/usr/bin/env bash
# Renders launcher screens to PNG without a display, in every language.
#   scripts/screenshots.sh [OUT_DIR] [SCREEN ...]
# Writes OUT_DIR/LANG/SCREEN.png for LANG in $LANGS (default: "en fr pl").
# Screens: start, first-run and the preview screens (ready, error, tools,
# no-opener, about, paused, no-wine, install, install-error, licenses, clear-cache, uninstall,
# uninstall-failed, uninstalled, settings, next-patch, downloading).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/screenshots}
shift || true
screens=("$@")
[ ${#screens[@]} -gt 0 ] || screens=(start first-run ready error tools no-opener about paused no-wine
                                    install install-error licenses clear-cache uninstall uninstall-failed uninstalled settings
                                    next-patch downloading)
read -r -a langs <<<"${LANGS:-en fr pl}"
if [ ! -x build/tools/render/dunmarr-render ]; then
  bash scripts/setup.sh
  cmake -S . -B build -G Ninja >/dev/null
fi
cmake --build build --target dunmarr-render >/dev/null
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
for lang in "${langs[@]}"; do
  mkdir -p "$out/$lang"
  for s in "${screens[@]}"; do
    build/tools/render/dunmarr-render --lang "$lang" "$out/$lang/$s.png" "$s"
    echo "$out/$lang/$s.png"
  done
done
