#!/usr/bin/env bash
# Prepares the libraries that the single-file Linux launcher links in and that
# Debian ships no usable static build of, in the cache folder of
# scripts/linux-qt.sh (printed at the end):
#   nghttp2/   libnghttp2, static, the library alone (HTTP/2 for libcurl),
#              from Debian's nghttp2 source package
#   curl/      libcurl 7.88.1, static, HTTP and HTTPS only, OpenSSL, HTTP/2
#              through nghttp2, from Debian's curl source package. Debian's
#              own libcurl.a needs a dozen shared libraries (LDAP, Kerberos,
#              RTMP, SSH, PSL, IDN) that many systems lack.
# OpenSSL and zlib are Debian's own static libraries (libssl-dev, zlib1g-dev).
# Safe to run again: finished parts are kept. Needs scripts/setup.sh first.
#   DUNMARR_LINUX_DEPS  the cache folder
#                       (default: ${XDG_CACHE_HOME:-$HOME/.cache}/dunmarr/linux)
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
# shellcheck source=lib.sh
. scripts/lib.sh

cache=$(linux_deps_dir)
curl_version=7.88.1
jobs=${DUNMARR_QT_JOBS:-$(nproc)}
mkdir -p "$cache"

say() { echo "linux-deps: $*" >&2; }

# The private apt configuration of the Windows dependency scripts: deb-src
# lines for the machine's own package sources, whose index they read already.
apt_private "$(windows_deps_dir)"
# fetch_source PACKAGE BINARY_PACKAGE: unpacks the source of the version of
# BINARY_PACKAGE installed here (else the newest Debian has) into $cache/src;
# prints its folder.
fetch_source() {
  local package=$1 binary=$2 version
  version=$(dpkg-query -W -f='${source:Version}' "$binary" 2>/dev/null || true)
  [ -s "$apt_dir/sources.list" ] || apt_private_sources
  ls "$apt_dir/lists/"*_Sources* >/dev/null 2>&1 || apt-get "${apt_opts[@]}" update -qq >&2
  say "fetching the source package $package${version:+=$version}"
  rm -rf "$cache/src" && mkdir -p "$cache/src"
  (cd "$cache/src" && { apt-get "${apt_opts[@]}" source -qq "$package${version:+=$version}" >/dev/null 2>&1 ||
     apt-get "${apt_opts[@]}" source -qq "$package" >/dev/null 2>&1; }) ||
    { say "apt-get source $package failed"; exit 1; }
  find "$cache/src" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n1
}

# --- nghttp2 -----------------------------------------------------------------
nghttp2_version=$(dpkg-query -W -f='${source:Version}' libnghttp2-14 2>/dev/null || echo unknown)
stamp="$cache/nghttp2/.nghttp2-$nghttp2_version"
if [ -e "$stamp" ]; then
  say "libnghttp2 $nghttp2_version: cached"
else
  rm -rf "$cache/nghttp2"
  src=$(fetch_source nghttp2 libnghttp2-14)
  say "building libnghttp2 $nghttp2_version (static)"
  (cmake -S "$src" -B "$src/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
      -DCMAKE_INSTALL_PREFIX="$cache/nghttp2" -DCMAKE_INSTALL_LIBDIR=lib \
      -DENABLE_LIB_ONLY=ON -DENABLE_STATIC_LIB=ON -DENABLE_SHARED_LIB=OFF -DENABLE_DOC=OFF &&
    cmake --build "$src/build" -j "$jobs" &&
    cmake --install "$src/build") >"$cache/nghttp2-build.log" 2>&1 ||
    { tail -n 30 "$cache/nghttp2-build.log" >&2; exit 1; }
  rm -rf "$cache/src"
  touch "$stamp"
fi

# --- libcurl -----------------------------------------------------------------
stamp="$cache/curl/.curl-$curl_version-openssl-nghttp2-glibc2.34"
if [ -e "$stamp" ]; then
  say "libcurl $curl_version: cached"
else
  rm -rf "$cache/curl"
  src=$(fetch_source curl libcurl4-openssl-dev)
  case "$src" in *"/curl-$curl_version") ;; *) say "not curl $curl_version: $src"; exit 1 ;; esac
  say "building libcurl $curl_version (OpenSSL, HTTP/2, static)"
  # No certificate file or folder is built in: their places differ between
  # distributions, and the launcher names the file it finds
  # (src/platform/posix/ca_bundle.cpp). Nor glibc 2.36's arc4random, which
  # would be the only thing that keeps the launcher from glibc 2.34 systems
  # (Ubuntu 22.04, RHEL 9); curl takes its random numbers from OpenSSL.
  (cd "$src" &&
    PKG_CONFIG_PATH="$cache/nghttp2/lib/pkgconfig" ./configure --prefix="$cache/curl" \
      --disable-shared --enable-static --with-pic --with-openssl --with-nghttp2="$cache/nghttp2" \
      --with-zlib --without-brotli --without-zstd --without-libpsl --without-libidn2 \
      --without-librtmp --without-libssh2 --without-gssapi --disable-ldap --disable-ldaps \
      --disable-ftp --disable-file --disable-dict --disable-telnet --disable-tftp --disable-pop3 \
      --disable-imap --disable-smtp --disable-gopher --disable-mqtt --disable-rtsp --disable-smb \
      --disable-alt-svc --disable-cookies --disable-manual --without-ca-bundle --without-ca-path \
      --enable-threaded-resolver ac_cv_func_arc4random=no &&
    make -C lib -j "$jobs" &&
    make -C lib install && make -C include install) >"$cache/curl-build.log" 2>&1 ||
    { tail -n 30 "$cache/curl-build.log" >&2; exit 1; }
  symbols=$(nm "$cache/curl/lib/libcurl.a" 2>/dev/null)
  grep -q ' U nghttp2_session_client_new' <<<"$symbols" ||
    { say "libcurl was built without nghttp2"; exit 1; }
  rm -rf "$cache/src"
  touch "$stamp"
fi

say "ready in $cache ($((SECONDS - started)) s)"
