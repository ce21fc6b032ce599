#!/usr/bin/env bash
# Builds libtorrent-rasterbar from Debian's source package into a cache folder
# outside the repository (printed at the end), as a static library with its
# CMake package, for the Linux build (cmake -DDUNMARR_LIBTORRENT_DIR=...).
#
# Why not Debian's libtorrent-rasterbar-dev: it was built against Boost 1.74,
# whose development packages conflict with the Boost 1.81 the engine needs for
# Boost.URL, and Boost.System's error_code, which libtorrent's interface
# carries, changed its layout in between. Built here against the Boost that is
# installed, the library and the engine agree.
#
# Cached: the build runs again only when the source version changes.
#   DUNMARR_LIBTORRENT  the cache folder
#                       (default: ${XDG_CACHE_HOME:-$HOME/.cache}/dunmarr/libtorrent)
#   DUNMARR_JOBS        compile jobs (default 2)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib.sh
source scripts/lib.sh

say() { echo "libtorrent: $*" >&2; }
cache=${DUNMARR_LIBTORRENT:-${XDG_CACHE_HOME:-$HOME/.cache}/dunmarr/libtorrent}
jobs=${DUNMARR_JOBS:-2}
mkdir -p "$cache"

apt_private "$cache"
# The version Debian has for this release (the index is read once).
if ! ls "$apt_dir/lists/"*_Sources* >/dev/null 2>&1; then
  apt_private_sources
  [ -s "$apt_dir/sources.list" ] || { say "this machine lists no apt package sources"; exit 1; }
  say "reading Debian's source index"
  apt-get "${apt_opts[@]}" update -qq >&2 || say "apt-get update reported errors"
fi
version=$(apt-cache "${apt_opts[@]}" showsrc libtorrent-rasterbar 2>/dev/null |
  awk '/^Version:/ { print $2; exit }')
[ -n "$version" ] || { say "Debian's source index has no libtorrent-rasterbar"; exit 1; }
stamp="$cache/.built-$version"
if [ -e "$stamp" ]; then
  say "$version: cached"
  printf '%s\n' "$cache"
  exit 0
fi

rm -rf "$cache/src" "$cache/lib" "$cache/include" "$cache"/.built-*
mkdir -p "$cache/src"
say "fetching the source package libtorrent-rasterbar=$version"
(cd "$cache/src" && apt-get "${apt_opts[@]}" source -qq "libtorrent-rasterbar=$version" >/dev/null 2>&1) ||
  { say "apt-get source libtorrent-rasterbar failed"; exit 1; }
src=$(find "$cache/src" -mindepth 1 -maxdepth 1 -type d -name 'libtorrent-rasterbar-*' | head -n1)
say "building libtorrent-rasterbar $version (static, $jobs jobs)"
# The library alone: no Python bindings, tools, examples or tests, and none of
# the functions deprecated in 2.0 (TORRENT_ABI_VERSION 3 comes with the
# package's target). Its own I2P and DHT stay in: the engine turns off what it
# does not use in its settings.
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S "$src" -B "$src/build" -G Ninja "${launcher[@]}" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$cache" -DCMAKE_INSTALL_LIBDIR=lib \
  -DCMAKE_CXX_STANDARD=17 -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DBUILD_SHARED_LIBS=OFF \
  -Ddeprecated-functions=OFF -Dpython-bindings=OFF -Dbuild_tests=OFF -Dbuild_examples=OFF \
  -Dbuild_tools=OFF >&2
cmake --build "$src/build" -j "$jobs" >&2
cmake --install "$src/build" >&2
rm -rf "$cache/src"
touch "$stamp"
say "$version built"
printf '%s\n' "$cache"
