#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's own Wine prefix, which is
# created on first use. A wineserver that stays 60 s after its last program
# makes each start take a tenth of a second instead of seconds.
#   DUNMARR_WINEPREFIX  the prefix (default: ${XDG_CACHE_HOME:-$HOME/.cache}/dunmarr/wine)
set -euo pipefail
export WINEPREFIX=${DUNMARR_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/dunmarr/wine}
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installation prompts: nothing here needs .NET or a browser engine.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
mkdir -p "$(dirname "$WINEPREFIX")"
(
  flock 9
  if [ ! -e "$WINEPREFIX/system.reg" ]; then
    echo "wine-run: creating the Wine prefix $WINEPREFIX" >&2
    wineboot --init >/dev/null 2>&1 9>&- || true
  fi
  # Without the lock: the server outlives this script.
  wineserver -p60 </dev/null >/dev/null 2>&1 9>&- || true
) 9>"$WINEPREFIX.lock"
exec wine "$@"
