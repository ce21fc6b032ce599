#!/usr/bin/env bash
# dunmarr-cli.exe under Wine against nginx on loopback: publish writes the
# manifest the Linux build writes for the same folder; sync brings an empty game
# folder up to date, continues after the process is killed half-way (asking only
# for the rest of the file), and the files end byte-identical; an update whose
# file another program holds open for 3 s waits for it and succeeds.
# Usage: sync_under_wine.sh DUNMARR_CLI_EXE HOLD_FILE_EXE [LINUX_DUNMARR_CLI]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
exe=$1 hold=$2 linux_cli=${3:-}
wine_run=$root/scripts/wine-run.sh
# shellcheck source=../../scripts/lib.sh
source "$root/scripts/lib.sh"
# shellcheck source=../../scripts/nginx-site.sh
source "$root/scripts/nginx-site.sh"

work=$(scratch_dir wine-sync)
cleanup() { nginx_stop "$work/nginx"; rm -rf "$work"; }
trap cleanup EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
# Wine shows the build machine's root folder as drive Z:.
winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }

# The published folder: one large file (served slowly below), names with a
# space and accents, an empty file.
src=$work/www/files
mkdir -p "$src/Data/enUS" "$src/Données"
head -c $((12 << 20)) /dev/urandom >"$src/Data/common.MPQ"
head -c 300000 /dev/urandom >"$src/Wow.exe"
printf 'bonjour\r\n' >"$src/Données/é ñ.txt"
: >"$src/Data/enUS/empty.bin"

# A given sequence: the default comes from the clock, which may pass a second
# between the two publications.
"$wine_run" "$exe" publish "$(winpath "$src")" "$(winpath "$work/www/version.json")" \
  --version v7 --base-url files --sequence 7 >/dev/null
grep -q '"path": "Données/é ñ.txt"' "$work/www/version.json" || fail "publish under Wine: $(cat "$work/www/version.json")"
if [ -n "$linux_cli" ]; then
  "$linux_cli" publish "$src" "$work/linux.json" --version v7 --base-url files --sequence 7 >/dev/null
  # The same manifest but for the time it was written.
  if ! diff <(grep -v generatedAtUtc "$work/linux.json") <(grep -v generatedAtUtc "$work/www/version.json"); then
    fail "publish under Wine and on Linux wrote different manifests"
  fi
else
  echo "publish under Wine not compared with Linux: no Linux dunmarr-cli given"
fi

# 3 MiB/s: the first run is still downloading the large file when it is killed.
for attempt in 1 2 3 4 5; do
  port=$(free_port)
  nginx_start "$work/nginx" "$work/www" "$port" "limit_rate 3m;" 2>/dev/null && break
  [ "$attempt" -lt 5 ] || { echo "FAIL: nginx did not start"; exit 1; }
done
url=http://127.0.0.1:$port/version.json
game=$work/game
partial=$game/Data/common.MPQ.part

"$wine_run" "$exe" sync "$url" "$(winpath "$game")" >"$work/first.log" 2>&1 &
first=$!  # wine-run.sh becomes the Windows process itself
size() { stat -c %s "$1" 2>/dev/null || echo 0; }
for _ in $(seq 300); do
  [ "$(size "$partial")" -ge $((1 << 20)) ] && break
  sleep 0.1
done
kill -KILL "$first"
wait "$first" 2>/dev/null || true
kept=$(size "$partial")
total=$(size "$src/Data/common.MPQ")
[ "$kept" -gt 0 ] && [ "$kept" -lt "$total" ] || fail "killed run kept $kept of $total bytes: $(cat "$work/first.log")"
[ -e "$game/.launcher-state.json" ] || fail "the check phase did not save the state before downloading"

if ! "$wine_run" "$exe" sync "$url" "$(winpath "$game")" >"$work/second.log" 2>&1; then
  fail "second run: $(cat "$work/second.log")"
fi
grep -q "^v7: " "$work/second.log" || fail "second run said: $(cat "$work/second.log")"
(cd "$src" && find . -type f | sort) >"$work/want"
(cd "$game" && find . -type f ! -name .launcher-state.json | sort) >"$work/got"
diff "$work/want" "$work/got" >/dev/null || fail "files differ: $(diff "$work/want" "$work/got")"
while IFS= read -r f; do
  cmp -s "$src/$f" "$game/$f" || fail "$f is not byte-identical"
done <"$work/want"
# The last request for the large file asked for the remainder and got only
# that: the rest after the last whole chunk the killed run wrote (a chunk is
# at most 256 KiB).
read -r status sent < <(grep '"GET /files/Data/common.MPQ ' "$work/nginx/logs/access.log" | tail -n1 | awk '{ print $9, $10 }')
[ "$status" = 206 ] && [ "$sent" -ge $((total - kept)) ] && [ "$sent" -le $((total - kept + 262144)) ] ||
  fail "last request for the large file: $status $sent (kept $kept of $total)"

# A new Wow.exe while another program (an antivirus scan) holds the old one
# open for 3 s: the rename over it waits and the update succeeds.
head -c 300000 /dev/urandom >"$src/Wow.exe"
"$wine_run" "$exe" publish "$(winpath "$src")" "$(winpath "$work/www/version.json")" \
  --version v8 --base-url files --sequence 8 >/dev/null
"$wine_run" "$hold" "$(winpath "$game/Wow.exe")" 3000 "$(winpath "$work/held")" &
holder=$!
for _ in $(seq 300); do
  [ -e "$work/held" ] && break
  sleep 0.1
done
[ -e "$work/held" ] || fail "the stand-in antivirus did not hold Wow.exe"
started=$(date +%s%N)
"$wine_run" "$exe" sync "$url" "$(winpath "$game")" >"$work/held.log" 2>&1 || fail "update of a held file: $(cat "$work/held.log")"
waited=$(( ($(date +%s%N) - started) / 1000000 ))
# It waited for the holder to let go rather than succeeding some other way round.
! kill -0 "$holder" 2>/dev/null || fail "the update ended while Wow.exe was still held"
wait "$holder" || fail "the stand-in antivirus ended with status $?"
grep -q "^v8: " "$work/held.log" || fail "update of a held file said: $(cat "$work/held.log")"
cmp -s "$src/Wow.exe" "$game/Wow.exe" || fail "Wow.exe was not replaced once let go"

if [ $failed -eq 0 ]; then
  echo "dunmarr-cli.exe under Wine: publish as on Linux; sync killed at $kept of $total bytes, resumed, files byte-identical; a file held for 3 s replaced after $waited ms"
fi
exit $failed
