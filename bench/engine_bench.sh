#!/usr/bin/env bash
# Engine benchmark: full check, unchanged-folder check, download throughput and
# memory of dunmarr-cli sync, each side by side with a reference tool on the
# same machine in one run. Prints one line per figure with its ratio.
#   bench/engine_bench.sh [WORK_DIR]    (needs about 3 GiB free in WORK_DIR)
# Without WORK_DIR everything goes into a temporary folder that is removed at
# the end. A given WORK_DIR keeps the served files for the next run and loses
# the copies made from them.
set -euo pipefail
cd "$(dirname "$0")/.."
cli=$PWD/build/tools/dunmarr-cli
port=8799
[ -x "$cli" ] || { echo "build first: cmake --build build" >&2; exit 1; }
command -v strace >/dev/null && [ -x /usr/bin/time ] || { echo "needs strace and time (apt-get install strace time)" >&2; exit 1; }
. scripts/nginx-site.sh
if [ $# -ge 1 ]; then work=$1; own_work=0; else work=$(mktemp -d /tmp/dunmarr-bench.XXXXXX); own_work=1; fi
cleanup() {
  nginx_stop "$work/nginx"
  if [ "$own_work" -eq 1 ]; then rm -rf "$work"; else rm -rf "$work/check" "$work/dl" "$work/many-game" "$work/curl.bin"; fi
}
trap cleanup EXIT

mkdir -p "$work/www/big" "$work/www/many"
nginx_start "$work/nginx" "$work/www" "$port"

now() { date +%s.%N; }
seconds() { local s; s=$(now); "$@" >/dev/null 2>&1; echo "$(now) - $s" | bc -l; }
best_of() { local best="" t i; for i in 1 2 3; do t=$(seconds "$@"); if [ -z "$best" ] || (( $(echo "$t < $best" | bc -l) )); then best=$t; fi; done; echo "$best"; }
fmt() { printf '%.3f' "$1"; }

# A 1 GiB file, served and published.
big=$work/www/big/files/game.bin
mkdir -p "$(dirname "$big")"
[ -f "$big" ] || head -c $((1 << 30)) /dev/urandom >"$big"
"$cli" publish "$work/www/big/files" "$work/www/big/version.json" --version bench --base-url files >/dev/null
url="http://127.0.0.1:$port/big/version.json"
gib=1073741824

# 1. Full check of the 1 GiB file against openssl dgst.
mkdir -p "$work/check" && cp "$big" "$work/check/game.bin"
cat "$work/check/game.bin" >/dev/null
t_ssl=$(best_of openssl dgst -sha256 "$work/check/game.bin")
t_chk=$(best_of "$cli" sync --full-check "$url" "$work/check")
echo "full check, 1 GiB:       dunmarr $(fmt "$(echo "$gib / $t_chk / 1048576" | bc -l)") MiB/s, openssl dgst $(fmt "$(echo "$gib / $t_ssl / 1048576" | bc -l)") MiB/s, ratio $(fmt "$(echo "$t_ssl / $t_chk" | bc -l)") (goal >= 0.9)"

# 2. Unchanged folder of 10,000 recorded files: no file read, under 0.5 s.
many=$work/www/many/files
if [ ! -d "$many" ]; then
  mkdir -p "$many"
  for d in $(seq 0 99); do mkdir -p "$many/d$d"; for f in $(seq 0 99); do printf 'file %d %d\n' "$d" "$f" >"$many/d$d/f$f.dat"; done; done
fi
"$cli" publish "$many" "$work/www/many/version.json" --version bench --base-url files >/dev/null
mkdir -p "$work/many-game"
"$cli" sync "http://127.0.0.1:$port/many/version.json" "$work/many-game" >/dev/null
t_many=$(best_of "$cli" sync "http://127.0.0.1:$port/many/version.json" "$work/many-game")
opened=$(strace -f -e trace=openat -o /dev/stdout "$cli" sync "http://127.0.0.1:$port/many/version.json" "$work/many-game" 2>/dev/null \
  | grep -c "$work/many-game/d" || true)
echo "unchanged check, 10,000 files: $(fmt "$t_many") s (goal < 0.5 s), game files opened: $opened (goal 0)"

# 3. Download of the 1 GiB file from nginx, hashed and renamed, against curl -o.
t_curl=$(best_of curl -sS -o "$work/curl.bin" "http://127.0.0.1:$port/big/files/game.bin")
dl() { rm -rf "$work/dl"; mkdir -p "$work/dl"; "$cli" sync "$url" "$work/dl"; }
t_dl=$(best_of dl)
echo "download, 1 GiB:         dunmarr $(fmt "$(echo "$gib / $t_dl / 1048576" | bc -l)") MiB/s, curl -o $(fmt "$(echo "$gib / $t_curl / 1048576" | bc -l)") MiB/s, ratio $(fmt "$(echo "$t_curl / $t_dl" | bc -l)") (goal >= 0.85)"

# 4. Peak memory of dunmarr-cli sync during that download, and during one of a
#    64 MiB file: the same figure shows it does not grow with the file.
peak_rss() { rm -rf "$work/dl" && mkdir -p "$work/dl" && /usr/bin/time -f %M "$cli" sync "$1" "$work/dl" 2>&1 >/dev/null | tail -n 1; }
small=$work/www/small/files/game.bin
mkdir -p "$(dirname "$small")" && head -c $((64 << 20)) "$big" >"$small"
"$cli" publish "$work/www/small/files" "$work/www/small/version.json" --version bench --base-url files >/dev/null
rss_big=$(peak_rss "$url")
rss_small=$(peak_rss "http://127.0.0.1:$port/small/version.json")
echo "peak RSS of sync:        $((rss_big / 1024)) MiB for 1 GiB, $((rss_small / 1024)) MiB for 64 MiB (goal < 40 MB, independent of size)"
