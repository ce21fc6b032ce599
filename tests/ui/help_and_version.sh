#!/bin/sh
# "--help" and "--version" print on standard output and end with status 0 before
# the launcher does anything else: no window (the window system given cannot
# start, which would end it with status 1), no uninstall, nothing in the game folder.
# Usage: help_and_version.sh LAUNCHER VERSION
set -u
launcher=$1 version=$2
game=$(mktemp -d) && trap 'rm -rf "$game"' EXIT
failed=0
check() {  # check EXPECTED-FIRST-LINE ARGUMENTS...
  expected=$1; shift
  out=$(LAUNCHER_GAME_DIR=$game QT_QPA_PLATFORM=no-such-platform "$launcher" "$@" 2>"$game.err")
  status=$?
  first=$(printf '%s\n' "$out" | head -n 1)
  if [ "$status" -ne 0 ] || [ "$first" != "$expected" ] || [ -s "$game.err" ]; then
    printf 'FAIL %s: status %s, first line "%s", standard error:\n' "$*" "$status" "$first"
    cat "$game.err"
    failed=1
  fi
  rm -f "$game.err"
}
check "$version" --version
check "usage: $(basename "$launcher") [--uninstall [--quiet]]" --help
check "usage: $(basename "$launcher") [--uninstall [--quiet]]" -h
check "usage: $(basename "$launcher") [--uninstall [--quiet]]" --uninstall --quiet --help
MOCK=ready check "$version" --version
if [ -n "$(ls -A "$game")" ]; then
  echo "FAIL: the game folder holds:"; ls -A "$game"; failed=1
fi
exit $failed
