#!/usr/bin/env bash
# Prepares the libraries the Windows build needs that Debian has no mingw-w64
# build of, in a cache folder outside the repository (printed at the end):
#   prefix/          libcurl 7.88.1, static, Schannel (the system certificate
#                    store), HTTP and HTTPS only; cross-built from Debian's
#                    curl source package
#   include/         symlinks to Debian's boost/ and nlohmann/ headers and
#                    httplib.h, so that the cross build sees those and not the
#                    rest of /usr/include (which would hide mingw's C headers)
# Boost.URL and GoogleTest are compiled by the project's Windows build itself
# (cmake/WindowsDeps.cmake), which also defines the CURL::libcurl target.
# Safe to run again: finished parts are kept. Needs scripts/setup.sh first.
#   DUNMARR_WINDOWS_DEPS  the cache folder
#                         (default: ${XDG_CACHE_HOME:-$HOME/.cache}/dunmarr/mingw)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
started=$SECONDS

cache=${DUNMARR_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/dunmarr/mingw}
curl_version=7.88.1
jobs=$(nproc)
mkdir -p "$cache"

say() { echo "windows-deps: $*" >&2; }

# --- headers: only the libraries' own folders -------------------------------
mkdir -p "$cache/include"
for name in boost nlohmann httplib.h; do
  ln -sfn "/usr/include/$name" "$cache/include/$name"
  [ -e "$cache/include/$name" ] || { say "/usr/include/$name is missing (run scripts/setup.sh)"; exit 1; }
done

# --- libcurl -----------------------------------------------------------------
stamp="$cache/prefix/.curl-$curl_version-schannel"
if [ -e "$stamp" ]; then
  say "libcurl $curl_version: cached"
else
  # A private apt configuration with a deb-src line, so that the system's own
  # sources (which have none) stay untouched.
  apt_dir="$cache/apt"
  mkdir -p "$apt_dir/lists/partial"
  cat >"$apt_dir/sources.list" <<'LIST'
deb-src http://deb.debian.org/debian bookworm main
deb-src http://deb.debian.org/debian bookworm-updates main
deb-src http://deb.debian.org/debian-security bookworm-security main
LIST
  apt_opts=(-o "Dir::Etc::sourcelist=$apt_dir/sources.list" -o "Dir::Etc::sourceparts=-"
            -o "Dir::State::Lists=$apt_dir/lists" -o "APT::Get::List-Cleanup=0")
  say "reading Debian's source index"
  apt-get "${apt_opts[@]}" update -qq

  src="$cache/src"
  rm -rf "$src" && mkdir -p "$src"
  # The version the Linux build uses when it is installed, else the newest 7.88.1.
  wanted=$(dpkg-query -W -f='${source:Version}' libcurl4-openssl-dev 2>/dev/null || true)
  case "$wanted" in "$curl_version"-*) spec="curl=$wanted" ;; *) spec=curl ;; esac
  say "fetching the source package $spec"
  (cd "$src" && apt-get "${apt_opts[@]}" source -qq "$spec" >/dev/null)
  curl_src=$(find "$src" -maxdepth 1 -type d -name "curl-$curl_version*" | head -n1)
  [ -n "$curl_src" ] || { say "no curl $curl_version source in $src"; exit 1; }

  say "building libcurl $curl_version for x86_64-w64-mingw32 (Schannel, static)"
  # curl's own makefile for GCC-like Windows toolchains: no configure step, the
  # settings come from lib/config-win32.h and the options below.
  obj="$curl_src/lib/x86_64-w64-mingw32"
  mkdir -p "$obj"
  CPPFLAGS="-DHTTP_ONLY -DCURL_DISABLE_ALTSVC -DCURL_DISABLE_COOKIES" CFLAGS="-O2" \
    make -C "$curl_src/lib" -f Makefile.mk -j "$jobs" \
      CROSSPREFIX=x86_64-w64-mingw32- CFG=-schannel-sspi-ipv6 libcurl.a >"$cache/curl-build.log" 2>&1 ||
    { tail -n 30 "$cache/curl-build.log" >&2; exit 1; }
  rm -rf "$cache/prefix"
  mkdir -p "$cache/prefix/lib" "$cache/prefix/include"
  cp "$curl_src/lib/libcurl.a" "$cache/prefix/lib/"
  cp -r "$curl_src/include/curl" "$cache/prefix/include/"
  rm -rf "$src"
  touch "$stamp"
fi

say "ready in $cache ($((SECONDS - started)) s)"
