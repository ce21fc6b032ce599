#!/usr/bin/env bash
# The speed limit at work: `dunmarr-cli sync --limit-rate LIMIT --parallel N`
# of FILES files of FILE_MIB MiB each, from nginx on loopback through
# bench/farlink_proxy.py (DELAY_MS each way, 50 MB/s per connection: a link
# faster than the limit). Prints, for each N of PARALLEL, the highest rate
# over any WINDOW seconds and the average from the first byte to the last,
# each as a share of the limit (goals: at most 1.1 and at least 0.95), as the
# downloader reads the bytes from its sockets (strace of its recvfrom calls);
# then the same highest window as the link handed the bytes over (the
# proxy's log), which also holds what the two systems' socket buffers took in
# ahead of the reads when the transfers began.
#   bench/rate_limit_bench.sh [PARENT_DIR]   (about 200 MiB free; default /tmp)
# Settings by environment: LIMIT (5M, as --limit-rate takes it: 1024 each),
# FILES (4), FILE_MIB (16), PARALLEL ("1 4"), DELAY_MS (20), WINDOW (2).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
cli=${DUNMARR_CLI:-$root/build/tools/dunmarr-cli}
limit=${LIMIT:-5M} files=${FILES:-4} file_mib=${FILE_MIB:-16} parallel=${PARALLEL:-"1 4"}
delay=${DELAY_MS:-20} window=${WINDOW:-2}
[ -x "$cli" ] || { echo "build first: cmake --build build" >&2; exit 1; }
for tool in nginx python3 strace; do
  command -v $tool >/dev/null || { echo "needs $tool (bash scripts/setup.sh)" >&2; exit 1; }
done

# shellcheck source=../scripts/lib.sh
. scripts/lib.sh
# shellcheck source=../scripts/nginx-site.sh
. scripts/nginx-site.sh
# shellcheck source=far_link.sh
. bench/far_link.sh
work=$(scratch_dir ratelimit "${1:-/tmp}")
cleanup() {
  far_link_stop "$work"
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www/game/files"
for i in $(seq 1 "$files"); do
  head -c $((file_mib * 1048576)) /dev/urandom >"$work/www/game/files/part-$i.bin"
done
"$cli" publish "$work/www/game/files" "$work/www/game/version.json" --version rate --base-url files >/dev/null
far_link_start "$work" "$delay" 50M --log "$work/link.log"
limit_bytes=$(python3 -c "import sys; t=sys.argv[1]; u={'K':1024,'M':1024**2,'G':1024**3}; print(int(float(t[:-1])*u[t[-1].upper()]) if t[-1].upper() in u else int(t))" "$limit")

echo "speed limit $limit ($limit_bytes bytes a second) over a link of ${delay} ms each way and 50 MB/s; $files files of $file_mib MiB"
for n in $parallel; do
  rm -rf "$work/out"
  : >"$work/link.log"
  start=$(date +%s.%N)
  strace -f -ttt -e trace=recvfrom -o "$work/reads.log" \
    "$cli" sync --parallel "$n" --limit-rate "$limit" "http://127.0.0.1:$far_port/game/version.json" "$work/out" >/dev/null
  took=$(echo "$(date +%s.%N) - $start" | bc)
  python3 - "$work/reads.log" "$work/link.log" "$limit_bytes" "$window" "$n" "$took" <<'PY'
import re, sys
reads_log, link_log, limit, window, n, took = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4]), sys.argv[5], float(sys.argv[6])

def peak(chunks):
    """The most bytes in any window that starts at a chunk, a second's worth."""
    best, j, inside = 0, 0, 0
    for t, b in chunks:
        while j < len(chunks) and chunks[j][0] < t + window:
            inside += chunks[j][1]
            j += 1
        best = max(best, inside)
        inside -= b
    return best / window

# recvfrom calls that brought more than a few bytes: the answers, not the
# one-byte wake-ups between the program's threads. The manifest, the first
# answer, is not limited.
reads = []
for line in open(reads_log):
    m = re.match(r"\d+\s+([\d.]+) recvfrom\(.*\) = (\d+)", line)
    if m and int(m.group(2)) > 64:
        reads.append((float(m.group(1)), int(m.group(2))))
reads = reads[1:]
total = sum(b for _, b in reads)
average = total / (reads[-1][0] - reads[0][0])
link = [(float(t), int(b)) for t, b in (line.split() for line in open(link_log))][1:]
print(f"parallelism {n}: {total / 1048576:.1f} MiB in {took:.2f} s; as read: highest {window:g} s window "
      f"{peak(reads) / limit:.3f} of the limit (goal <= 1.1), average {average / limit:.3f} (goal >= 0.95); "
      f"as the link handed it over: highest window {peak(link) / limit:.3f}")
PY
done
