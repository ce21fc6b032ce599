#!/usr/bin/env bash
# scripts/lib.sh: the default folders follow the environment as the scripts
# document; scratch folders land in TMPDIR or the given parent; free_port
# prints a port that can be bound; the private apt configuration points apt
# at its own folder and writes the machine's sources there, whatever the
# current folder when it is called.
set -euo pipefail
lib=$1
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# Runs FUNCTION with the library sourced, in an environment holding only
# HOME=/h, PATH and the comma-separated ASSIGNMENTS ("-": none).
call() { # ASSIGNMENTS FUNCTION [ARG...]
  local assignments=()
  [ "$1" = - ] || IFS=, read -ra assignments <<<"$1"
  shift
  # shellcheck disable=SC2016  # $0 and $@ are the inner shell's
  env -i HOME=/h PATH="$PATH" "${assignments[@]}" \
    bash -c 'set -euo pipefail; . "$0"; "$@"' "$lib" "$@"
}

# function          environment                                  printed
while read -r function environment want; do
  got=$(call "$environment" "$function") || { fail "$function with $environment failed"; continue; }
  [ "$got" = "$want" ] || fail "$function with $environment: $got, not $want"
done <<'CASES'
windows_deps_dir    -                                            /h/.cache/dunmarr/mingw
windows_deps_dir    XDG_CACHE_HOME=/c                            /c/dunmarr/mingw
windows_deps_dir    XDG_CACHE_HOME=/c,DUNMARR_WINDOWS_DEPS=/d    /d
windows_deps_dir    XDG_CACHE_HOME=,DUNMARR_WINDOWS_DEPS=        /h/.cache/dunmarr/mingw
windows_deps_dir    DUNMARR_WINEPREFIX=/w                        /h/.cache/dunmarr/mingw
wine_prefix         -                                            /h/.cache/dunmarr/wine
wine_prefix         XDG_CACHE_HOME=/c                            /c/dunmarr/wine
wine_prefix         XDG_CACHE_HOME=/c,DUNMARR_WINEPREFIX=/w      /w
wine_prefix         XDG_CACHE_HOME=,DUNMARR_WINEPREFIX=          /h/.cache/dunmarr/wine
wine_prefix         DUNMARR_WINDOWS_DEPS=/d                      /h/.cache/dunmarr/wine
CASES

work=$(mktemp -d "${TMPDIR:-/tmp}/dunmarr-lib-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tmpdir" "$work/parent"

# TMPDIR    parent          the folder's parent
while read -r tmpdir parent want; do
  if [ "$tmpdir" = - ]; then tmpdir=""; else tmpdir=TMPDIR=$work/$tmpdir; fi
  if [ "$parent" = - ]; then parent=""; else parent=$work/$parent; fi
  want=${want/#work/$work}
  got=$(call "${tmpdir:--}" scratch_dir name ${parent:+"$parent"}) || { fail "scratch_dir in $want failed"; continue; }
  case $got in
    "$want"/dunmarr-name.??????) ;;
    *) fail "scratch_dir ($tmpdir, parent ${parent:-none}): $got, not in $want" ;;
  esac
  if [ -d "$got" ] && [ -z "$(ls -A "$got")" ]; then rmdir "$got"; else fail "scratch_dir: $got is not a new empty folder"; fi
done <<'CASES'
tmpdir      -           work/tmpdir
-           parent      work/parent
tmpdir      parent      work/parent
-           -           /tmp
CASES

# shellcheck source=../../scripts/lib.sh
port=$(. "$lib" && free_port)
if [[ $port =~ ^[0-9]+$ ]] && [ "$port" -ge 1 ] && [ "$port" -le 65535 ]; then
  # Free: it can be bound; and once it is in use, free_port names others.
  python3 - "$lib" "$port" <<'PY' || fail "free_port printed $port"
import socket, subprocess, sys
lib, port = sys.argv[1], sys.argv[2]
s = socket.socket()
s.bind(("127.0.0.1", int(port)))
s.listen()
for _ in range(5):
    again = subprocess.run(["bash", "-c", '. "$0" && free_port', lib],
                           capture_output=True, text=True, check=True).stdout.strip()
    if again == port:
        sys.exit(f"free_port printed {port} again while it is in use")
PY
else
  fail "free_port printed '$port'"
fi

# The private apt configuration, called from another folder than the one the
# library was sourced from (by a relative path).
mkdir -p "$work/apt/etc" "$work/elsewhere"
# shellcheck source=machine_apt_uri.sh
. "$(dirname "$0")/machine_apt_uri.sh"
base=$(machine_apt_uri || echo "file://$work/archive")
echo "deb $base/a bookworm main" >"$work/apt/etc/sources.list"
(
  # shellcheck source=../../scripts/lib.sh
  cd "$(dirname "$lib")" && . "./$(basename "$lib")"
  cd "$work/elsewhere"
  apt_private "$work/cache"
  APT_SOURCES_DIR=$work/apt/etc apt_private_sources
  [ "$apt_dir" = "$work/cache/apt" ] || fail "apt_dir: $apt_dir"
  want=(-o "Dir::Etc::sourcelist=$work/cache/apt/sources.list" -o "Dir::Etc::sourceparts=-"
        -o "Dir::State::Lists=$work/cache/apt/lists" -o "APT::Get::List-Cleanup=0")
  [ "$(printf '%s\n' "${apt_opts[@]}")" = "$(printf '%s\n' "${want[@]}")" ] || fail "apt_opts: ${apt_opts[*]}"
  # apt-get update stops when the lists folder has no partial/ folder.
  [ -d "$work/cache/apt/lists/partial" ] || fail "no lists/partial folder"
  [ "$(cat "$work/cache/apt/sources.list")" = "deb-src $base/a bookworm main" ] ||
    fail "sources.list: $(cat "$work/cache/apt/sources.list")"
  exit "$failed"
) || failed=1

exit "$failed"
