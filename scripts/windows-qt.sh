#!/usr/bin/env bash
# Cross-builds the Qt that the Windows launcher links against: qtbase and
# qtdeclarative 6.4.2, static, for x86_64-w64-mingw32, into qt6/ in the cache
# folder of scripts/windows-deps.sh (printed at the end).
#   qtbase         from Debian's qt6-base source package
#   qtdeclarative  from the upstream source of the same version, given as a
#                  tarball (Debian's mirror here does not serve that package's
#                  tarballs), with the patches in scripts/windows-qt/
# The host tools (moc, rcc, qmlcachegen, qsb, ...) are Debian's own Qt 6.4.2
# (QT_HOST_PATH=/usr). Safe to run again: a finished module is kept until the
# options or patches below change. About 70 minutes on two idle cores.
#   scripts/windows-qt.sh [--check]   (--check: only tell, by the exit status,
#                                      whether the cache holds this Qt)
#   DUNMARR_WINDOWS_DEPS          the cache folder
#                                 (default: ${XDG_CACHE_HOME:-$HOME/.cache}/dunmarr/mingw)
#   DUNMARR_QTDECLARATIVE_SOURCE  the qtdeclarative tarball (default:
#                                 ../shared/third-party/ beside the repository)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
started=$SECONDS
# shellcheck source=lib.sh
. scripts/lib.sh

version=6.4.2
cache=$(windows_deps_dir)
prefix=$cache/qt6
declarative_tarball=${DUNMARR_QTDECLARATIVE_SOURCE:-$root/../shared/third-party/qtdeclarative-everywhere-src-$version.tar.xz}
declarative_sha256=bcbf3e6aeae6a488dbf2f3b49eb94454127e88aa1173ce0aba1e58cc2cf54dc6
jobs=$(nproc)

say() { echo "windows-qt: $*" >&2; }
elapsed() { local s=$((SECONDS - started)); printf '%dm%02ds' $((s / 60)) $((s % 60)); }

# Software rendering only (Wine cannot compile Qt's Direct3D shaders; the
# launcher falls back to the software scene graph), no modules the launcher
# does not link. Tablet events need the wintab headers that Debian's repacked
# tarball lacks. Direct2D stays on: without it the static Windows platform
# plugin still refers to the DirectWrite font database and programs fail to link.
qtbase_options=(
  -xplatform win32-g++ -release -static -no-opengl -no-dbus -no-icu
  -qt-zlib -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz -qt-pcre
  -nomake examples -nomake tests
  -no-feature-sql -no-feature-network -no-feature-printsupport -no-feature-testlib
  -no-feature-concurrent -no-feature-xml -no-feature-vulkan -no-feature-tabletevent
)
declarative_options=(
  -no-feature-qml-debug -no-feature-qml-profiler -no-feature-qml-preview
  -no-feature-qml-devtools -no-feature-quick-particles -no-feature-quick-designer
  -no-feature-quickcontrols2-fusion -no-feature-quickcontrols2-imagine
  -no-feature-quickcontrols2-material -no-feature-quickcontrols2-universal
  -no-feature-quickcontrols2-windows -no-feature-quickcontrols2-macos
  -no-feature-quickcontrols2-ios
)
host_options=(
  -G Ninja -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  "-DCMAKE_TOOLCHAIN_FILE=$root/cmake/mingw-w64-x86_64.cmake"
)

# A module is rebuilt when what goes into it changes: its options, patches and
# the cross compiler.
build_id() {
  { printf '%s\n' "$@"; x86_64-w64-mingw32-g++-posix --version | head -n1; } | sha256sum | cut -c1-16
}
qtbase_stamp=$prefix/.qtbase-$(build_id "${qtbase_options[@]}")
declarative_stamp=$prefix/.qtdeclarative-$(build_id "${qtbase_options[@]}" "${declarative_options[@]}" \
  "$(cat "$root"/scripts/windows-qt/*.patch)")

# Runs a build, keeping its full output in a log and printing every tenth of it.
build() { # name build-folder
  local log=$2/build.log
  say "$1: building ($(elapsed) so far, log: $log)"
  if ! cmake --build "$2" --parallel "$jobs" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    say "$1: build failed"
    exit 1
  fi &
  local pid=$! last=-1 step
  while kill -0 "$pid" 2>/dev/null; do
    sleep 20
    step=$(grep -o '^\[[0-9]*/[0-9]*\]' "$log" 2>/dev/null | tail -n1 | tr -d '[]') || true
    if [ -n "$step" ] && [ $((${step%/*} * 10 / ${step#*/})) -gt "$last" ]; then
      last=$((${step%/*} * 10 / ${step#*/}))
      say "$1: step $step ($(elapsed))"
    fi
  done
  wait "$pid"
  cmake --install "$2" >"$2/install.log" 2>&1 || { tail -n 20 "$2/install.log" >&2; exit 1; }
}

if [ "${1:-}" = --check ]; then
  [ -e "$qtbase_stamp" ] && [ -e "$declarative_stamp" ]
  exit
fi

sources=$cache/qt-src
builds=$cache/qt-build
mkdir -p "$prefix" "$sources" "$builds"

# Unpacks (unpack NAME) and configures (configure NAME) a module unless its build
# folder was configured with the same id: an interrupted build resumes where it
# stopped. Then builds, installs, stamps and removes the build folder.
module() { # name stamp
  local name=$1 stamp=$2 dir=$builds/$1
  if [ -e "$stamp" ]; then say "$name $version: cached"; return; fi
  if [ "$(cat "$dir/.build-id" 2>/dev/null)" != "${stamp##*-}" ]; then
    rm -rf "$dir" && mkdir -p "$dir"
    unpack "$name"
    say "$name $version: configuring"
    (cd "$dir" && configure "$name" >configure.log 2>&1) ||
      { tail -n 40 "$dir/configure.log" >&2; exit 1; }
    echo "${stamp##*-}" >"$dir/.build-id"
  else
    say "$name $version: resuming the build in $dir"
  fi
  build "$name" "$dir"
  touch "$stamp"
  rm -rf "$dir" "$sources/$name-everywhere-src-$version"
}

unpack() {
  case $1 in
    qtbase)
      # The private apt configuration of scripts/windows-deps.sh (deb-src
      # lines for the machine's own sources, which stay untouched).
      local apt_dir
      local -a apt_opts
      apt_private "$cache"
      [ -s "$apt_dir/sources.list" ] || apt_private_sources
      ls "$apt_dir"/lists/*Sources* >/dev/null 2>&1 || apt-get "${apt_opts[@]}" update -qq
      say "qtbase $version: fetching Debian's qt6-base source package"
      rm -rf "$sources"/qt6-base_* "$sources/qtbase-everywhere-src-$version"
      (cd "$sources" && apt-get "${apt_opts[@]}" source -qq --download-only "qt6-base=$version+dfsg-10" >/dev/null 2>&1 ||
         apt-get "${apt_opts[@]}" source -qq --download-only qt6-base >/dev/null)
      tar -C "$sources" -xf "$sources"/qt6-base_"$version"*.orig.tar.xz
      rm -f "$sources"/qt6-base_*
      ;;
    qtdeclarative)
      [ -f "$declarative_tarball" ] ||
        { say "no $declarative_tarball (set DUNMARR_QTDECLARATIVE_SOURCE)"; exit 1; }
      echo "$declarative_sha256  $declarative_tarball" | sha256sum -c --quiet - ||
        { say "$declarative_tarball is not the expected qtdeclarative $version source"; exit 1; }
      local src=$sources/qtdeclarative-everywhere-src-$version
      rm -rf "$src"
      tar -C "$sources" -xf "$declarative_tarball"
      for patch in "$root"/scripts/windows-qt/*.patch; do
        patch -d "$src" -p1 --quiet <"$patch"
      done
      ;;
  esac
}

configure() {
  case $1 in
    qtbase)
      "$sources/qtbase-everywhere-src-$version/configure" -prefix "$prefix" "${qtbase_options[@]}" \
        -- "${host_options[@]}" ;;
    qtdeclarative)
      "$prefix/bin/qt-configure-module" "$sources/qtdeclarative-everywhere-src-$version" \
        "${declarative_options[@]}" -- -DQT_QUICK_SKIP_DIALOGS_AND_LABS=ON ;;
  esac
}

# A new qtbase makes every module after it stale.
[ -e "$qtbase_stamp" ] || rm -f "$prefix"/.qtdeclarative-*
module qtbase "$qtbase_stamp"
module qtdeclarative "$declarative_stamp"

say "ready in $prefix ($(elapsed))"
