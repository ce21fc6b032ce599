#!/usr/bin/env bash
# Builds the libFuzzer targets with clang 16 (AddressSanitizer and UBSan) in
# build-fuzz and runs each one in turn at the lowest priority, from the seeds
# in fuzz/corpus. Prints executions, time and rate per target; stops at the
# first crash (the reproducer is left in build-fuzz/<target>/).
#   scripts/fuzz.sh [RUNS] [SECONDS] [TARGET...]
#     default 10000000 executions per target, no time limit (SECONDS ends each
#     sooner), every target in turn (or the TARGETs named, in that order)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10000000}
seconds=${2:-0}
targets=(manifest state launcher_record signature_document news online content_range chunk_map path_rules
  local_settings executable_version)
shift 2 || shift $#
[ $# -eq 0 ] || targets=("$@")

launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
  -DDUNMARR_FUZZ=ON -DDUNMARR_BUILD_WINDOW=OFF -DDUNMARR_TESTS=OFF >/dev/null
cmake --build build-fuzz -j 2 --target "${targets[@]/%/_fuzz}"

# RapidJSON 1.1 (Debian's) adds an offset to the null pointer of its empty
# stack; that report alone is suppressed, any other ends the run.
symbolizer=/usr/lib/llvm-16/bin/llvm-symbolizer
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$PWD/fuzz/ubsan.supp:external_symbolizer_path=$symbolizer"
export ASAN_OPTIONS="external_symbolizer_path=$symbolizer"
for t in "${targets[@]}"; do
  out=build-fuzz/$t
  mkdir -p "$out/corpus"
  cp -n fuzz/corpus/"$t"/* "$out/corpus/" 2>/dev/null || true
  (cd "$out" && nice -n 19 "../fuzz/${t}_fuzz" -runs="$runs" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
    corpus >run.log 2>&1) || { tail -n 40 "$out/run.log" >&2; echo "$t: crash, see $out" >&2; exit 1; }
  done_line=$(grep -E '^Done [0-9]+ runs in [0-9]+ second' "$out/run.log" | tail -n 1)
  executed=$(echo "$done_line" | awk '{print $2}')
  secs=$(echo "$done_line" | awk '{print $5}')
  printf '%-16s %s executions in %s s (%s/s), corpus %s inputs\n' "$t" "$executed" "$secs" \
    "$((executed / (secs > 0 ? secs : 1)))" "$(ls "$out/corpus" | wc -l)"
done
