#!/usr/bin/env bash
# Window benchmark: time until the launcher's window is mapped and its
# resident memory two seconds later, against an empty frameless 760x475 Qt
# Quick window built here on the same Qt, under Xvfb with software OpenGL.
# The launcher runs twice in each round: with the renderer it chooses (Qt
# Quick's software renderer here, where no GPU device exists) and with OpenGL
# forced (the path of a machine with a GPU, drawn on the CPU here by Mesa's
# llvmpipe). They alternate with the empty window; medians of RUNS (default 5).
# Where the single-file launcher is built (STATIC, default
# build-static/src/app/dunmarr-launcher), it runs in each round too, as it
# chooses, beside the dynamically linked one: map time and memory side by side.
#   bench/window_bench.sh [SCREEN]   (SCREEN: a preview screen, default ready)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
launcher=$root/build/src/app/dunmarr-launcher
screen=${1:-ready}
runs=${RUNS:-5}
static=${STATIC:-$root/build-static/src/app/dunmarr-launcher}
[ -x "$static" ] || static=""
[ -x "$launcher" ] || { echo "build first: cmake --build build" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "needs Xvfb (bash scripts/setup.sh)" >&2; exit 1; }

# shellcheck source=../scripts/lib.sh
. scripts/lib.sh
work=$(scratch_dir window-bench)
xvfb_pid=""
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

cc -O2 -o "$work/map_time" bench/window/map_time.c -lX11
c++ -O2 -std=c++17 -fPIC -o "$work/empty_window" bench/window/empty_window.cpp \
  $(pkg-config --cflags --libs Qt6Quick Qt6Qml Qt6Gui)

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

export QT_QPA_PLATFORM=xcb
run() { "$work/map_time" 2 "$@"; }
run "$work/empty_window" >/dev/null; MOCK=$screen run "$launcher" >/dev/null  # warm-up
: >"$work/empty"; : >"$work/launcher"; : >"$work/opengl"; : >"$work/static"
[ -z "$static" ] || MOCK=$screen run "$static" >/dev/null  # warm-up
for _ in $(seq "$runs"); do
  run "$work/empty_window" >>"$work/empty"
  MOCK=$screen run "$launcher" >>"$work/launcher"
  MOCK=$screen DUNMARR_SOFTWARE_RENDERING=0 run "$launcher" >>"$work/opengl"
  [ -z "$static" ] || MOCK=$screen run "$static" >>"$work/static"
done
PYTHONPATH=$root/bench python3 - "$work/empty" "$work/launcher" "$work/opengl" "$screen" "$work/static" <<'PY'
import sys
from median import median
def load(p):
    rows = [tuple(map(float, l.split())) for l in open(p) if l.strip()]
    return [r[0] / 1000 for r in rows], [r[1] / 1024 for r in rows]
et, em = load(sys.argv[1])
for path, how in ((sys.argv[2], "as it chooses"), (sys.argv[3], "OpenGL forced")):
    lt, lm = load(path)
    ratios = [l / e for l, e in zip(lt, et)]
    print(f"window mapped (MOCK={sys.argv[4]}, {how}): {median(lt):.3f} s; empty Qt Quick "
          f"window {median(et):.3f} s; ratio {median(ratios):.2f} "
          f"(min {min(ratios):.2f}, max {max(ratios):.2f}) (goal <= 1.15)")
    print(f"  resident memory 2 s after mapping: {median(lm):.0f} MiB; empty window "
          f"{median(em):.0f} MiB; difference {median(lm) - median(em):.0f} MiB "
          f"(goal <= 25 MiB)")
st, sm = load(sys.argv[5])
if not st:
    print("single-file launcher: not built (scripts/test-linux-static.sh), not measured")
else:
    lt, lm = load(sys.argv[2])
    ratios = [s / l for s, l in zip(st, lt)]
    print(f"single-file launcher (static Qt) beside the dynamically linked one, as it chooses: "
          f"mapped in {median(st):.3f} s against {median(lt):.3f} s; ratio {median(ratios):.2f} "
          f"(min {min(ratios):.2f}, max {max(ratios):.2f}) (goal <= 1.10)")
    print(f"  resident memory 2 s after mapping: {median(sm):.0f} MiB against {median(lm):.0f} MiB; "
          f"difference {median(sm) - median(lm):+.0f} MiB (goal <= 0)")
PY
