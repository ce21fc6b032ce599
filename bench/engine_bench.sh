#!/usr/bin/env bash
# Engine benchmark: dunmarr-cli sync against reference tools (openssl dgst,
# curl) and against the goals, side by side in one run on the same machine.
# Prints one line per figure: our median time and peak memory, the
# reference's, and the median of the pair-by-pair ratios.
#   bench/engine_bench.sh [PARENT_DIR]   (about 5 GiB free there; default /tmp)
# The data lives in a temporary folder under PARENT_DIR, removed on exit.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
cli=$root/build/tools/dunmarr-cli
timing="python3 $root/bench/timing.py"
runs=${RUNS:-5}
[ -x "$cli" ] || { echo "build first: cmake --build build" >&2; exit 1; }
for tool in strace openssl curl nginx script; do
  command -v $tool >/dev/null || { echo "needs $tool (bash scripts/setup.sh)" >&2; exit 1; }
done

# shellcheck source=../scripts/lib.sh
. scripts/lib.sh
work=$(scratch_dir bench "${1:-/tmp}")
# shellcheck source=../scripts/nginx-site.sh
. scripts/nginx-site.sh
cleanup() { nginx_stop "$work/nginx"; rm -rf "$work"; }
trap cleanup EXIT
port=$(free_port)
# /slow/ serves the same files at 100 MB/s: a link slower than the disk.
nginx_start "$work/nginx" "$work/www" "$port" "location /slow/ { alias $work/www/; limit_rate 100m; }"
base=http://127.0.0.1:$port

# Small files: COUNT files of SIZE bytes in folders of 100 under DIR.
small_files() {
  python3 - "$@" <<'PY'
import os, sys
d, count, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for i in range(count):
    sub = os.path.join(d, f"d{i // 100:04}")
    if i % 100 == 0:
        os.makedirs(sub, exist_ok=True)
    with open(os.path.join(sub, f"f{i % 100:02}.dat"), "wb") as f:
        f.write((f"file {i} " * (size // 8 + 1)).encode()[:size])
PY
}
publish() { "$cli" publish "$work/www/$1/files" "$work/www/$1/version.json" --version bench --base-url files >/dev/null; }
echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); $runs runs each, medians"

# 1. Unchanged folder: every file recorded, the whole sync (manifest fetch and
#    parse, state load, one metadata query per file, state left as it is).
for count in 10000 100000; do
  name=u$count
  small_files "$work/www/$name/files" "$count" 40
  publish "$name"
  game=$work/www/$name/files  # the published folder is its own game folder
  "$cli" sync "$base/$name/version.json" "$game" >/dev/null
  goal=$([ "$count" = 10000 ] && echo "< 0.1 s" || echo "< 1 s, peak < 100 MB")
  $timing --runs "$runs" --goal "$goal" "unchanged folder, $count files" -- \
    "$cli" sync "$base/$name/version.json" "$game"
  opened=$(strace -f -e trace=openat,open -o /dev/stdout "$cli" sync "$base/$name/version.json" "$game" 2>/dev/null |
    grep -c "/d[0-9]*/f" || true)
  echo "  game files opened: $opened (goal 0)"
done

# 5. Check-phase events: a full check of 100,000 small files drawn on a
#    terminal, where the tool redraws its line for every event it receives.
start=$(date +%s.%N)
events=$(script -qfc "$cli sync --full-check $base/u100000/version.json $work/www/u100000/files" /dev/null |
  tr '\r' '\n' | grep -c "checking files" || true)
secs=$(echo "$(date +%s.%N) - $start" | bc -l)
printf 'check-phase events, full check of 100000 files: %d in %.2f s = %.1f per second (goal <= 10 per second, plus the first and the last)\n' \
  "$events" "$secs" "$(echo "$events / $secs" | bc -l)"
rm -rf "$work/www/u100000" "$work/www/u10000"

# 2. Full check: eight 256 MiB files against openssl dgst over them one after
#    another, and one 1 GiB file against openssl dgst over it.
mkdir -p "$work/www/multi/files" "$work/www/big/files"
for i in 1 2 3 4 5 6 7 8; do head -c $((256 << 20)) /dev/urandom >"$work/www/multi/files/part$i.bin"; done
head -c $((1 << 30)) /dev/urandom >"$work/www/big/files/game.bin"
publish multi
publish big
$timing --runs "$runs" --goal ">= 1.7" --ref "openssl dgst -sha256 $(echo "$work"/www/multi/files/part*.bin)" \
  "full check, 8 x 256 MiB vs openssl dgst" -- \
  "$cli" sync --full-check "$base/multi/version.json" "$work/www/multi/files"
$timing --runs "$runs" --goal ">= 1.1" --ref "openssl dgst -sha256 $work/www/big/files/game.bin" \
  "full check, 1 GiB vs openssl dgst" -- \
  "$cli" sync --full-check "$base/big/version.json" "$work/www/big/files"
rm -rf "$work/www/multi"

# 3. Downloads from nginx on loopback: one 1 GiB file against curl -o, and
#    2,000 files of 32 KiB four at a time against curl --parallel.
# Each run starts with both outputs removed and nothing left to write out,
# so that the sync of one run never writes the file of the run before it.
$timing --runs "$runs" --goal ">= 0.95" \
  --prep "rm -rf $work/dl $work/curl.bin && sync" --ref "curl -sS -o $work/curl.bin $base/big/files/game.bin" \
  --ref-prep "rm -rf $work/dl $work/curl.bin && sync" \
  "download, 1 GiB vs curl -o" -- "$cli" sync "$base/big/version.json" "$work/dl"
# The same against curl -o followed by sync: both end with the file on the disk.
$timing --runs "$runs" \
  --prep "rm -rf $work/dl $work/curl.bin && sync" \
  --ref "sh -c 'curl -sS -o $work/curl.bin $base/big/files/game.bin && sync'" \
  --ref-prep "rm -rf $work/dl $work/curl.bin && sync" \
  "download, 1 GiB vs curl -o then sync" -- "$cli" sync "$base/big/version.json" "$work/dl"
# The same over a link slower than the disk, where the system writes the data
# out while it downloads and the sync at the end finds little left to write.
$timing --runs 3 --goal ">= 0.98" \
  --prep "rm -rf $work/dl $work/curl.bin && sync" --ref "curl -sS -o $work/curl.bin $base/slow/big/files/game.bin" \
  --ref-prep "rm -rf $work/dl $work/curl.bin && sync" \
  "download, 1 GiB at 100 MB/s vs curl -o" -- "$cli" sync "$base/slow/big/version.json" "$work/dl"
rm -rf "$work/dl" "$work/curl.bin"
small_files "$work/www/many/files" 2000 32768
publish many
(cd "$work/www/many/files" && find . -type f | sed "s|^\./\(.*\)|url = \"$base/many/files/\1\"\noutput = \"$work/curl-many/\1\"|") >"$work/many.curl"
# The same fair start for the small files.
clean="rm -rf $work/dl $work/curl-many && sync"
$timing --runs "$runs" --goal ">= 0.9" \
  --prep "$clean" --ref "curl -sS --parallel --parallel-max 4 --create-dirs -K $work/many.curl" --ref-prep "$clean" \
  "download, 2000 x 32 KiB --parallel 4 vs curl --parallel-max 4" -- \
  "$cli" sync --parallel 4 "$base/many/version.json" "$work/dl"

# 4. What durability costs: before each save of the state, everything written
#    to the game folder's file system reaches the disk (one syncfs on Linux).
#    The same run with every sync made a no-op (eatmydata) is the reference;
#    the downloads above already include the syncs and are held to their goals.
$timing --runs "$runs" \
  --prep "$clean" --ref "eatmydata $cli sync --parallel 4 $base/many/version.json $work/dl" --ref-prep "$clean" \
  "download, 2000 x 32 KiB with syncs vs without (eatmydata)" -- \
  "$cli" sync --parallel 4 "$base/many/version.json" "$work/dl"
rm -rf "$work/dl"
syncs=$(strace -f -c -e trace=fsync,fdatasync,syncfs -o /dev/stdout "$cli" sync --parallel 4 "$base/many/version.json" "$work/dl" 2>/dev/null |
  awk '$NF ~ /sync(fs)?$/ {n += $4} END {print n + 0}')
echo "  syncs in that download: $syncs"
