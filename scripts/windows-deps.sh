#!/usr/bin/env bash
# Prepares the libraries the Windows build needs that Debian has no mingw-w64
# build of, in a cache folder outside the repository (printed at the end):
#   nghttp2/         libnghttp2, static, the library alone; cross-built from
#                    Debian's nghttp2 source package (HTTP/2 for libcurl)
#   prefix/          libcurl 7.88.1, static, Schannel (the system certificate
#                    store), HTTP and HTTPS only, HTTP/2 through nghttp2;
#                    cross-built from Debian's curl source package
#   openssl/         OpenSSL's libcrypto, static, for the launcher's Ed25519
#                    signatures; cross-built from Debian's openssl source package
#   include/         symlinks to Debian's boost/ and nlohmann/ headers, so that
#                    the cross build sees those and not the rest of
#                    /usr/include (which would hide mingw's C headers), and
#                    cpp-httplib's single header from Debian's source package
#                    (the installed one needs Debian's Linux library)
# Boost.URL and GoogleTest are compiled by the project's Windows build itself
# (cmake/MingwDeps.cmake), which also defines the CURL::libcurl target.
# Safe to run again: finished parts are kept. Needs scripts/setup.sh first.
#   DUNMARR_WINDOWS_DEPS  the cache folder
#                         (default: ${XDG_CACHE_HOME:-$HOME/.cache}/dunmarr/mingw)
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
# shellcheck source=lib.sh
. scripts/lib.sh

cache=$(windows_deps_dir)
curl_version=7.88.1
jobs=$(nproc)
mkdir -p "$cache"

say() { echo "windows-deps: $*" >&2; }

# --- headers: only the libraries' own folders -------------------------------
mkdir -p "$cache/include"
for name in boost nlohmann rapidjson; do
  ln -sfn "/usr/include/$name" "$cache/include/$name"
  [ -e "$cache/include/$name" ] || { say "/usr/include/$name is missing (run scripts/setup.sh)"; exit 1; }
done

# --- Debian's source packages ------------------------------------------------
# A private apt configuration with deb-src lines for the machine's own package
# sources (scripts/apt-source-list.sh), so that the system's own sources stay
# untouched.
apt_private "$cache"
read_source_index() {
  apt_private_sources
  [ -s "$apt_dir/sources.list" ] || { say "this machine lists no apt package sources"; exit 1; }
  say "reading Debian's source index"
  # A source that publishes no source packages only warns; what is missing
  # shows when a package is fetched.
  apt-get "${apt_opts[@]}" update -qq >&2 || say "apt-get update reported errors"
}
# fetch_source PACKAGE BINARY_PACKAGE: unpacks the source of the version of
# BINARY_PACKAGE installed here (else the newest Debian has) into $cache/src;
# prints its folder.
fetch_source() {
  local package=$1 binary=$2 version spec
  version=$(dpkg-query -W -f='${source:Version}' "$binary" 2>/dev/null || true)
  spec=$package${version:+=$version}
  ls "$apt_dir/lists/"*_Sources* >/dev/null 2>&1 || read_source_index
  say "fetching the source package $spec"
  mkdir -p "$cache/src"
  if ! (cd "$cache/src" && apt-get "${apt_opts[@]}" source -qq "$spec" >/dev/null 2>&1); then
    read_source_index  # an older index may not know this version yet
    if ! (cd "$cache/src" && apt-get "${apt_opts[@]}" source -qq "$spec" >/dev/null 2>&1); then
      # The index keeps only the newest version of each suite, and a mirror
      # may lack the newest security update's files: the newest, else the
      # release's own version.
      say "no source of $spec; fetching the newest $package"
      rm -rf "$cache/src" && mkdir -p "$cache/src"
      if ! (cd "$cache/src" && apt-get "${apt_opts[@]}" source -qq "$package" >/dev/null 2>&1); then
        rm -rf "$cache/src" && mkdir -p "$cache/src"
        (cd "$cache/src" && apt-get "${apt_opts[@]}" source -qq "$package/bookworm" >/dev/null 2>&1) ||
          { say "apt-get source $package failed"; exit 1; }
      fi
    fi
  fi
  find "$cache/src" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n1
}

# --- cpp-httplib (tests only) ------------------------------------------------
httplib_version=$(dpkg-query -W -f='${source:Version}' libcpp-httplib-dev 2>/dev/null || echo unknown)
stamp="$cache/include/.httplib-$httplib_version"
if [ -e "$stamp" ]; then
  say "cpp-httplib $httplib_version: cached"
else
  rm -rf "$cache/src" "$cache/include/httplib.h" "$cache/include"/.httplib-*
  dir=$(fetch_source cpp-httplib libcpp-httplib-dev)
  cp "$dir/httplib.h" "$cache/include/httplib.h"
  rm -rf "$cache/src"
  touch "$stamp"
fi

# --- nghttp2 (HTTP/2 for libcurl) -------------------------------------------
# The version of libnghttp2-dev, else of the library itself, which Debian's
# libcurl here depends on.
nghttp2_binary=libnghttp2-dev
nghttp2_version=$(dpkg-query -W -f='${source:Version}' "$nghttp2_binary" 2>/dev/null || true)
if [ -z "$nghttp2_version" ]; then
  nghttp2_binary=libnghttp2-14
  nghttp2_version=$(dpkg-query -W -f='${source:Version}' "$nghttp2_binary" 2>/dev/null || echo unknown)
fi
stamp="$cache/nghttp2/.nghttp2-$nghttp2_version"
if [ -e "$stamp" ]; then
  say "libnghttp2 $nghttp2_version: cached"
else
  rm -rf "$cache/src" "$cache/nghttp2"
  nghttp2_src=$(fetch_source nghttp2 "$nghttp2_binary")
  say "building libnghttp2 $nghttp2_version for x86_64-w64-mingw32 (static)"
  # The library alone (no programs, examples or documentation), with the
  # project's own mingw-w64 toolchain file. Its users define NGHTTP2_STATICLIB.
  # Its clock is GetTickCount64: nghttp2 1.52 finds winpthreads' clock_gettime
  # too, and with both its nghttp2_time.c calls a function it does not define.
  (cmake -S "$nghttp2_src" -B "$nghttp2_src/x86_64-w64-mingw32" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_INSTALL_PREFIX="$cache/nghttp2" -DCMAKE_INSTALL_LIBDIR=lib \
      -DENABLE_LIB_ONLY=ON -DENABLE_STATIC_LIB=ON -DENABLE_SHARED_LIB=OFF -DENABLE_DOC=OFF \
      -DHAVE_CLOCK_GETTIME=OFF &&
    cmake --build "$nghttp2_src/x86_64-w64-mingw32" -j "$jobs" &&
    cmake --install "$nghttp2_src/x86_64-w64-mingw32") >"$cache/nghttp2-build.log" 2>&1 ||
    { tail -n 30 "$cache/nghttp2-build.log" >&2; exit 1; }
  [ -e "$cache/nghttp2/lib/libnghttp2.a" ] || { say "no libnghttp2.a in $cache/nghttp2/lib"; exit 1; }
  rm -rf "$cache/src"
  touch "$stamp"
fi

# --- libcurl -----------------------------------------------------------------
stamp="$cache/prefix/.curl-$curl_version-schannel-alpn-nghttp2"
if [ -e "$stamp" ]; then
  say "libcurl $curl_version: cached"
else
  rm -rf "$cache/src"
  curl_src=$(fetch_source curl libcurl4-openssl-dev)
  case "$curl_src" in *"/curl-$curl_version") ;; *) say "not curl $curl_version: $curl_src"; exit 1 ;; esac

  say "building libcurl $curl_version for x86_64-w64-mingw32 (Schannel, HTTP/2, static)"
  # curl's own makefile for GCC-like Windows toolchains: no configure step, the
  # settings come from lib/config-win32.h and the options below; -nghttp2
  # takes the headers from NGHTTP2_PATH/include.
  # HAS_ALPN: curl 7.88.1 builds Schannel's ALPN (without which no https
  # request is HTTP/2) only with Microsoft's compiler, though mingw-w64 has
  # had its declarations since version 9 (later curl releases build it with
  # those). libcurl offers ALPN from Windows 8.1 on, and never under Wine.
  obj="$curl_src/lib/x86_64-w64-mingw32"
  mkdir -p "$obj"
  CPPFLAGS="-DHTTP_ONLY -DCURL_DISABLE_ALTSVC -DCURL_DISABLE_COOKIES -DNGHTTP2_STATICLIB -DHAS_ALPN=1" \
  CFLAGS="-O2" \
    make -C "$curl_src/lib" -f Makefile.mk -j "$jobs" \
      CROSSPREFIX=x86_64-w64-mingw32- CFG=-schannel-sspi-ipv6-nghttp2 NGHTTP2_PATH="$cache/nghttp2" \
      libcurl.a >"$cache/curl-build.log" 2>&1 ||
    { tail -n 30 "$cache/curl-build.log" >&2; exit 1; }
  # Neither shows when the program runs under Wine: HTTP/2 through nghttp2, and
  # Schannel's ALPN.
  x86_64-w64-mingw32-nm "$obj/http2.o" | grep -q ' U nghttp2_session_client_new' ||
    { say "libcurl was built without nghttp2"; exit 1; }
  grep -q 'schannel: failed to retrieve ALPN result' "$obj/schannel.o" ||
    { say "libcurl was built without Schannel's ALPN"; exit 1; }
  rm -rf "$cache/prefix"
  mkdir -p "$cache/prefix/lib" "$cache/prefix/include"
  cp "$curl_src/lib/libcurl.a" "$cache/prefix/lib/"
  cp -r "$curl_src/include/curl" "$cache/prefix/include/"
  rm -rf "$cache/src"
  touch "$stamp"
fi

# --- OpenSSL's libcrypto (Ed25519 for the launcher's signatures) ------------
openssl_version=$(dpkg-query -W -f='${source:Version}' libssl-dev 2>/dev/null || echo unknown)
stamp="$cache/openssl/.openssl-$openssl_version"
if [ -e "$stamp" ]; then
  say "libcrypto $openssl_version: cached"
else
  rm -rf "$cache/src" "$cache/openssl"
  openssl_src=$(fetch_source openssl libssl-dev)
  say "building libcrypto $openssl_version for x86_64-w64-mingw32 (static)"
  # Static libcrypto alone: no engines, providers as modules, or assembler
  # (the launcher only signs and verifies Ed25519 signatures with it).
  (cd "$openssl_src" &&
    ./Configure mingw64 --cross-compile-prefix=x86_64-w64-mingw32- no-shared no-module \
      no-tests no-engine no-legacy no-dso no-asm no-ui-console no-autoload-config &&
    make -j "$jobs" build_generated &&
    make -j "$jobs" libcrypto.a) >"$cache/openssl-build.log" 2>&1 ||
    { tail -n 30 "$cache/openssl-build.log" >&2; exit 1; }
  mkdir -p "$cache/openssl/lib" "$cache/openssl/include"
  cp "$openssl_src/libcrypto.a" "$cache/openssl/lib/"
  cp -r "$openssl_src/include/openssl" "$cache/openssl/include/"
  rm -rf "$cache/src"
  touch "$stamp"
fi

say "ready in $cache ($((SECONDS - started)) s)"
