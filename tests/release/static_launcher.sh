#!/usr/bin/env bash
# The single-file Linux launcher (build-static/, scripts/test-linux-static.sh):
# - it needs only the libraries every desktop Linux has (the list below, as in
#   the README): readelf -d names no others, and ldd finds no Qt, libcurl,
#   OpenSSL or C++ runtime of the system;
# - it runs on glibc 2.34 (it names no newer symbol version);
# - it is stripped, and no larger than 33 MB (31.7 MB when this was written,
#   with Qt and our code built for size);
# - it starts and draws its window in a virtual display where Debian's Qt is
#   hidden: its libraries, plugins and QML modules covered by empty files and
#   folders in a mount namespace of its own (as root; otherwise with Qt's
#   search paths pointed at an empty folder, which the test says).
# Skips (77) when there is no such launcher: scripts/linux-qt.sh builds its Qt
# once, scripts/test-linux-static.sh the launcher.
# Usage: static_launcher.sh LAUNCHER
set -uo pipefail
launcher=$1
here=$(cd "$(dirname "$0")" && pwd)
if [ ! -x "$launcher" ]; then
  echo "SKIP: no single-file launcher at $launcher (scripts/linux-qt.sh builds its Qt, about 90 minutes" \
       "once; then scripts/test-linux-static.sh)"
  exit 77
fi
# shellcheck source=../../scripts/lib.sh
source "$here/../../scripts/lib.sh"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# The libraries the program may need from the system.
allowed='^(libc\.so\.6|libgcc_s\.so\.1|libm\.so\.6|libpthread\.so\.0|libdl\.so\.2|librt\.so\.1|ld-linux-x86-64\.so\.2'
allowed+='|libX11\.so\.6|libX11-xcb\.so\.1|libxcb(-[a-z0-9-]+)?\.so\.[0-9]+|libxkbcommon(-x11)?\.so\.0'
allowed+='|libfontconfig\.so\.1|libfreetype\.so\.6|libGL\.so\.1|libOpenGL\.so\.0|libGLX\.so\.0|libEGL\.so\.1)$'
needed=$(readelf -d "$launcher" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ -n "$needed" ] || fail "readelf -d names no libraries: not a dynamically linked program?"
others=$(grep -Ev "$allowed" <<<"$needed")
[ -z "$others" ] || fail "needs libraries outside the list: $(echo $others)"
loaded=$(ldd "$launcher" 2>&1)
grep -q 'not found' <<<"$loaded" && fail "ldd: $(grep 'not found' <<<"$loaded")"
system_parts=$(grep -E 'libQt6|libcurl|libssl|libcrypto|libstdc\+\+|libnghttp2|libicu|libdbus|libglib' <<<"$loaded")
[ -z "$system_parts" ] || fail "ldd finds the system's: $system_parts"
readelf -S "$launcher" | grep -q ' \.symtab ' && fail "the program is not stripped"
size=$(stat -c %s "$launcher")
[ "$size" -le $((33 * 1000 * 1000)) ] || fail "$size bytes: above 33 MB"
glibc=$(objdump -T "$launcher" | grep -o 'GLIBC_[0-9.]*' | sort -uV | tail -n1)
# glibc 2.34: Ubuntu 22.04, RHEL 9, Fedora 35 and newer (README).
[ "$(printf '%s\n' "$glibc" GLIBC_2.34 | sort -V | tail -n1)" = GLIBC_2.34 ] ||
  fail "needs $glibc: newer than glibc 2.34"
echo "single-file launcher: $((size / 1000)) kB; needs $(echo $needed); C library $glibc or newer"

# Started as a player would, on its sample screen, with no Qt of the system.
work=$(scratch_dir static-launcher)
xvfb_pid="" pid=""
cleanup() {
  [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
start_xvfb 170 200 || { echo "FAIL: no virtual display"; exit 1; }
mkdir -p "$work/empty" "$work/state"
qt_dir=/usr/lib/x86_64-linux-gnu
hide_qt='for f in '"$qt_dir"'/libQt6*.so* ; do [ -f "$f" ] && mount --bind /dev/null "$f"; done
[ -d '"$qt_dir"'/qt6 ] && mount -t tmpfs none '"$qt_dir"'/qt6
exec "$@"'
run=(env -u LD_LIBRARY_PATH -u QT_PLUGIN_PATH -u QML2_IMPORT_PATH -u QML_IMPORT_PATH
     QT_QPA_PLATFORM=xcb XDG_STATE_HOME="$work/state" MOCK=ready "$launcher")
if [ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null; then
  how="Debian's Qt hidden in a mount namespace"
  unshare -m sh -c "$hide_qt" sh "${run[@]}" >"$work/out" 2>&1 &
else
  how="Qt's search paths pointed at an empty folder (not root: the system's Qt stays visible)"
  QT_PLUGIN_PATH=$work/empty QML2_IMPORT_PATH=$work/empty "${run[@]}" >"$work/out" 2>&1 &
fi
pid=$!
window=""
for _ in $(seq 150); do
  window=$(xdotool search --onlyvisible --name '^DUNMARR$' 2>/dev/null | head -n1 || true)
  [ -n "$window" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.2
done
if [ -z "$window" ]; then
  fail "no window ($how): $(tail -n 20 "$work/out")"
else
  sleep 2
  colours=$(xwd -id "$window" -silent | xwdtopnm 2>/dev/null | ppmhist -noheader 2>/dev/null | wc -l)
  [ "$colours" -ge 200 ] || fail "the window has $colours colours: not drawn"
  echo "window drawn ($colours colours), $how"
fi
[ "$failed" = 0 ] && echo "static launcher: passed"
exit "$failed"
