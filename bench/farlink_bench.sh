#!/usr/bin/env bash
# A fresh install over a far link: nginx on loopback behind bench/farlink_proxy.py
# (DELAY_MS each way, RATE per connection), a client-shaped folder (ARCHIVES
# archives of ARCHIVE_MIB MiB and SMALL files of 4-64 KiB), downloaded by
# `dunmarr-cli sync --parallel N`, `curl --parallel --parallel-max N` and
# `aria2c -j N -x N` for each N of PARALLEL, into empty folders, alternating.
# Prints one line per tool and N: the median time of RUNS runs; then the
# archives alone at parallelism 1 against the link's rate.
#   bench/farlink_bench.sh [PARENT_DIR]   (about 2 GiB free there; default /tmp)
# Settings by environment: DELAY_MS (20), RATE (50M, bytes a second, K/M/G =
# 1000), ARCHIVES (3), ARCHIVE_MIB (200), SMALL (1000), PARALLEL ("1 4 8"),
# RUNS (3).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
cli=${DUNMARR_CLI:-$root/build/tools/dunmarr-cli}
delay=${DELAY_MS:-20} rate=${RATE:-50M} archives=${ARCHIVES:-3} archive_mib=${ARCHIVE_MIB:-200}
small=${SMALL:-1000} parallel=${PARALLEL:-"1 4 8"} runs=${RUNS:-3}
[ -x "$cli" ] || { echo "build first: cmake --build build" >&2; exit 1; }
for tool in curl aria2c nginx python3; do
  command -v $tool >/dev/null || { echo "needs $tool (bash scripts/setup.sh)" >&2; exit 1; }
done

# shellcheck source=../scripts/lib.sh
. scripts/lib.sh
# shellcheck source=../scripts/nginx-site.sh
. scripts/nginx-site.sh
# shellcheck source=far_link.sh
. bench/far_link.sh
work=$(scratch_dir farlink "${1:-/tmp}")
cleanup() {
  far_link_stop "$work"
  rm -rf "$work"
}
trap cleanup EXIT

files=$work/www/game/files
mkdir -p "$files/Data" "$files/Interface"
for i in $(seq 1 "$archives"); do
  head -c $((archive_mib * 1048576)) /dev/urandom >"$files/Data/archive-$i.MPQ"
done
python3 - "$files/Interface" "$small" <<'PY'
import os, random, sys
d, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
for i in range(count):
    sub = os.path.join(d, f"d{i // 100:02}")
    os.makedirs(sub, exist_ok=True)
    with open(os.path.join(sub, f"f{i % 100:02}.xml"), "wb") as f:
        f.write(os.urandom(rng.randint(4, 64) * 1024))
PY
"$cli" publish "$files" "$work/www/game/version.json" --version far --base-url files >/dev/null
far_link_start "$work" "$delay" "$rate"
base=http://127.0.0.1:$far_port/game
bytes=$(du -sb "$files" | cut -f1)

# The file list for curl and aria2: address and output path of every file.
(cd "$files" && find . -type f | sed 's|^\./||' | sort) >"$work/paths"
curl_config() { # DIR
  while read -r p; do printf 'url = "%s/files/%s"\noutput = "%s/%s"\n' "$base" "$p" "$1" "$p"; done <"$work/paths"
}
aria_list() { # DIR
  while read -r p; do printf '%s/files/%s\n  out=%s\n' "$base" "$p" "$p"; done <"$work/paths"
}

seconds() { # COMMAND...: its wall time
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
median() { python3 "$root/bench/median.py"; }  # of the numbers on its input

echo "far link: ${delay} ms each way, ${rate}B/s per connection; $archives archives of $archive_mib MiB and $small small files, $((bytes / 1048576)) MiB in all; $runs runs, medians"
for n in $parallel; do
  : >"$work/t.ours"; : >"$work/t.curl"; : >"$work/t.aria"
  for _ in $(seq 1 "$runs"); do
    rm -rf "$work/out"; mkdir -p "$work/out"
    seconds "$cli" sync --parallel "$n" "$base/version.json" "$work/out" >>"$work/t.ours"
    rm -rf "$work/out"; mkdir -p "$work/out"
    curl_config "$work/out" >"$work/curl.cfg"
    seconds curl -sS --create-dirs --parallel --parallel-max "$n" -K "$work/curl.cfg" >>"$work/t.curl"
    rm -rf "$work/out"; mkdir -p "$work/out"
    aria_list "$work/out" >"$work/aria.list"
    seconds aria2c -q -j "$n" -x "$n" --file-allocation=none -d "$work/out" -i "$work/aria.list" >>"$work/t.aria"
  done
  ours=$(median <"$work/t.ours") c=$(median <"$work/t.curl") a=$(median <"$work/t.aria")
  best=$(echo "if ($c < $a) $c else $a" | bc)
  echo "parallelism $n: dunmarr-cli sync $ours s, curl $c s, aria2c $a s; faster reference / ours $(echo "scale=3; $best / $ours" | bc) (goal >= 0.91)"
done

# The archives alone, one at a time, against the link's rate.
python3 - "$work/www/game/version.json" "$work/www/game/archives.json" <<'PY'
import json, sys
m = json.load(open(sys.argv[1]))
m["files"] = [f for f in m["files"] if f["path"].startswith("Data/")]
json.dump(m, open(sys.argv[2], "w"))
PY
: >"$work/t.arch"
for _ in $(seq 1 "$runs"); do
  rm -rf "$work/out"; mkdir -p "$work/out"
  seconds "$cli" sync --parallel 1 "$base/archives.json" "$work/out" >>"$work/t.arch"
done
t=$(median <"$work/t.arch")
rate_bytes=$(python3 -c "import sys; t=sys.argv[1]; u={'K':1e3,'M':1e6,'G':1e9}; print(float(t[:-1])*u[t[-1].upper()] if t[-1].upper() in u else float(t))" "$rate")
ideal=$(echo "scale=3; $archives * $archive_mib * 1048576 / $rate_bytes" | bc)
echo "archives alone, parallelism 1: $t s against $ideal s at the link's rate: $(echo "scale=3; $ideal / $t" | bc) of it (goal >= 0.95)"
