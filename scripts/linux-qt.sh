#!/usr/bin/env bash
# Builds the Qt that the single-file Linux launcher links against: qtbase and
# qtdeclarative 6.4.2, static, with the xcb platform plugin, into qt6/ in the
# cache folder of the static Linux build (printed at the end), from the same
# sources as scripts/windows-qt.sh:
#   qtbase         from Debian's qt6-base source package
#   qtdeclarative  from the upstream source of the same version, given as a
#                  tarball, with the patches in scripts/windows-qt/
# The host tools (moc, rcc, qmlcachegen, qsb, ...) are Debian's own Qt 6.4.2
# (QT_HOST_PATH=/usr). What the program then needs from the system is what
# every desktop Linux has: the C library, X11 and xcb, xkbcommon, fontconfig
# and freetype, OpenGL (the README lists the libraries). Safe to run again: a
# finished module is kept until the options or patches below change. About
# 90 minutes on two idle cores.
#   scripts/linux-qt.sh [--check]   (--check: only tell, by the exit status,
#                                    whether the cache holds this Qt)
#   DUNMARR_LINUX_DEPS            the cache folder
#                                 (default: ${XDG_CACHE_HOME:-$HOME/.cache}/dunmarr/linux)
#   DUNMARR_QTDECLARATIVE_SOURCE  the qtdeclarative tarball (default:
#                                 ../shared/third-party/ beside the repository)
#   DUNMARR_QT_JOBS               parallel compile jobs (default: all cores)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
started=$SECONDS
# shellcheck source=lib.sh
. scripts/lib.sh

version=6.4.2
cache=$(linux_deps_dir)
prefix=$cache/qt6
declarative_tarball=${DUNMARR_QTDECLARATIVE_SOURCE:-$root/../shared/third-party/qtdeclarative-everywhere-src-$version.tar.xz}
declarative_sha256=bcbf3e6aeae6a488dbf2f3b49eb94454127e88aa1173ce0aba1e58cc2cf54dc6
jobs=${DUNMARR_QT_JOBS:-$(nproc)}

say() { echo "linux-qt: $*" >&2; }
elapsed() { local s=$((SECONDS - started)); printf '%dm%02ds' $((s / 60)) $((s % 60)); }

# The same modules and features as the Windows build. Qt's own copies of the
# image, compression and text-shaping libraries go inside the program; the
# system's freetype and fontconfig stay outside, so that text looks like the
# desktop's. No D-Bus, GLib, ICU, session management, input devices other than
# X's, or platforms other than xcb: none of them is on every system, and the
# launcher needs none. Qt Test stays in: the window's tests run against this
# Qt as well. Optimised for size (-Os): the launcher is one file handed out to
# players.
qtbase_options=(
  -release -optimize-size -static -opengl desktop -no-dbus -no-icu -no-glib
  -xcb -xcb-xlib -fontconfig -system-freetype
  -qt-zlib -qt-libpng -qt-libjpeg -qt-harfbuzz -qt-pcre -qt-doubleconversion
  -no-zstd -no-libudev -no-evdev -no-libinput -no-mtdev -no-tslib
  -no-linuxfb -no-directfb -no-eglfs -no-gbm -no-kms -no-openssl
  -nomake examples -nomake tests
  -no-feature-sql -no-feature-network -no-feature-printsupport
  -no-feature-concurrent -no-feature-xml -no-feature-vulkan -no-feature-tabletevent
  -no-feature-sessionmanager -no-feature-xcb-sm -qt-libb2 -no-feature-journald
  -no-feature-syslog -no-feature-backtrace
)
declarative_options=(
  -no-feature-qml-debug -no-feature-qml-profiler -no-feature-qml-preview
  -no-feature-qml-devtools -no-feature-quick-particles -no-feature-quick-designer
  -no-feature-quickcontrols2-fusion -no-feature-quickcontrols2-imagine
  -no-feature-quickcontrols2-material -no-feature-quickcontrols2-universal
  -no-feature-quickcontrols2-windows -no-feature-quickcontrols2-macos
  -no-feature-quickcontrols2-ios
)
# Qt Test is there for the project's tests, but the module's own test helpers
# need the Quick Dialogs that the patch skips: the module does not look for it.
# Its tools (qmlcachegen, qmltyperegistrar, ...) are Debian's, as on Windows:
# a build for the machine itself would otherwise want to build them.
declarative_cmake=(-DQT_QUICK_SKIP_DIALOGS_AND_LABS=ON -DCMAKE_DISABLE_FIND_PACKAGE_Qt6Test=ON
                   -DQT_FORCE_FIND_TOOLS=ON)
host_options=(
  -G Ninja -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
)

# A module is rebuilt when what goes into it changes: its options, patches and
# the compiler.
build_id() {
  { printf '%s\n' "$@"; g++ --version | head -n1; } | sha256sum | cut -c1-16
}
qtbase_stamp=$prefix/.qtbase-$(build_id "${qtbase_options[@]}")
declarative_stamp=$prefix/.qtdeclarative-$(build_id "${qtbase_options[@]}" "${declarative_options[@]}" \
  "${declarative_cmake[@]}" \
  "$(cat "$root"/scripts/windows-qt/*.patch)")

if [ "${1:-}" = --check ]; then
  [ -e "$qtbase_stamp" ] && [ -e "$declarative_stamp" ]
  exit
fi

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
      # The source tarball is kept (it is the same one the Windows build
      # fetches); the private apt configuration and its index are those of the
      # Windows dependency scripts, whose deb-src lines are the machine's own.
      local tarball apt_dir
      local -a apt_opts
      tarball=$(ls "$sources"/qt6-base_"$version"*.orig.tar.xz 2>/dev/null | head -n1 || true)
      if [ -z "$tarball" ]; then
        apt_private "$(windows_deps_dir)"
        [ -s "$apt_dir/sources.list" ] || apt_private_sources
        ls "$apt_dir"/lists/*Sources* >/dev/null 2>&1 || apt-get "${apt_opts[@]}" update -qq
        say "qtbase $version: fetching Debian's qt6-base source package"
        (cd "$sources" && { apt-get "${apt_opts[@]}" source -qq --download-only "qt6-base=$version+dfsg-10" >/dev/null 2>&1 ||
           apt-get "${apt_opts[@]}" source -qq --download-only qt6-base >/dev/null; })
        rm -f "$sources"/qt6-base_*.debian.tar.* "$sources"/qt6-base_*.dsc
        tarball=$(ls "$sources"/qt6-base_"$version"*.orig.tar.xz | head -n1)
      fi
      rm -rf "$sources/qtbase-everywhere-src-$version"
      tar -C "$sources" -xf "$tarball"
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
        "${declarative_options[@]}" -- "${declarative_cmake[@]}" "${host_options[@]:2}" ;;
  esac
}

# A new qtbase makes every module after it stale.
[ -e "$qtbase_stamp" ] || rm -f "$prefix"/.qtdeclarative-*
module qtbase "$qtbase_stamp"
module qtdeclarative "$declarative_stamp"

say "ready in $prefix ($(elapsed))"
