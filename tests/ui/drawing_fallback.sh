#!/usr/bin/env bash
# A window the graphics stack cannot draw after all: under a virtual display
# whose OpenGL cannot be used, the launcher is made to try OpenGL anyway. It
# must say so in its log, start itself again drawing in software and end; the
# new launcher's window must be drawn (not one flat colour).
# Usage: drawing_fallback.sh LAUNCHER
set -euo pipefail
launcher=$1
# shellcheck source=../../scripts/lib.sh
source "$(dirname "$0")/../../scripts/lib.sh"
work=$(scratch_dir drawing-fallback)
xvfb_pid="" again=""
cleanup() {
  [ -z "$again" ] || kill "$again" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
start_xvfb 130 160 || { echo "FAIL: no virtual display"; exit 1; }

mkdir -p "$work/game"
export QT_QPA_PLATFORM=xcb XDG_STATE_HOME=$work/state LAUNCHER_GAME_DIR=$work/game
export LAUNCHER_MANIFEST_URL=http://127.0.0.1:9/launcher/Dunmarr/version.json
unset MOCK
status=0
QT_XCB_GL_INTEGRATION=none QSG_RHI_BACKEND=opengl DUNMARR_SOFTWARE_RENDERING=0 \
  timeout 30 "$launcher" 2>"$work/first.err" || status=$?
failed=0
fail() { echo "FAIL: $*"; failed=1; }
[ "$status" = 0 ] || fail "the first launcher ended with status $status: $(cat "$work/first.err")"
log=$work/state/dunmarr/launcher.log
grep -q 'the window cannot be drawn: ' "$log" || fail "the log does not say why: $(cat "$log")"
grep -q ' started again with software rendering$' "$log" || fail "the log does not say what was done"

window=""
for _ in $(seq 100); do
  window=$(xdotool search --onlyvisible --name '^DUNMARR$' 2>/dev/null | head -n1 || true)
  [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || { fail "no window from the launcher started again"; exit 1; }
again=$(xdotool getwindowpid "$window")
sleep 2
colours=$(xwd -id "$window" -silent | xwdtopnm 2>/dev/null | ppmhist -noheader 2>/dev/null | wc -l)
[ "$colours" -ge 200 ] || fail "the new launcher's window has $colours colours: not drawn"
[ "$failed" = 0 ] && echo "drawing fallback: passed ($colours colours)"
exit "$failed"
