#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's own Wine prefix, which is
# created on first use. A wineserver that stays 60 s after its last program
# makes each start take a tenth of a second instead of seconds.
#   DUNMARR_WINEPREFIX      the prefix (default: ${XDG_CACHE_HOME:-$HOME/.cache}/dunmarr/wine)
#   DUNMARR_WINE_PERSISTENT 1: a wineserver started here stays until `wineserver -k`
#                           (scripts/test-windows.sh, which ends it on exit)
set -euo pipefail
# shellcheck source=lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
WINEPREFIX=$(wine_prefix)
export WINEPREFIX
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installation prompts: nothing here needs .NET or a browser engine.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
persist=-p60
[ "${DUNMARR_WINE_PERSISTENT:-}" = 1 ] && persist=-p
mkdir -p "$(dirname "$WINEPREFIX")"
(
  flock 9
  if [ ! -e "$WINEPREFIX/system.reg" ]; then
    echo "wine-run: creating the Wine prefix $WINEPREFIX" >&2
    wineboot --init </dev/null >/dev/null 2>&1 9>&- || true
  fi
  # Wine starts its services (services.exe, winedevice.exe, rpcss.exe, ...)
  # with a new session, and they keep the standard error of the program that
  # started it until the session ends. A test whose program started the
  # session would then hold its runner (ctest, ninja) until then: the session
  # is started here, by a program with nothing attached. wineserver exits with
  # 0 when it started a new server, 2 when one is running already.
  if wineserver "$persist" </dev/null >/dev/null 2>&1 9>&-; then
    wine cmd.exe /c exit </dev/null >/dev/null 2>&1 9>&- || true
  fi
) 9>"$WINEPREFIX.lock"
exec wine "$@"
