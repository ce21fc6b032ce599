#!/usr/bin/env bash
# dunmarr-cli.exe under Wine (libcurl with Schannel) against nginx on loopback
# over HTTPS, with a server certificate signed by a test authority that
# CURL_CA_BUNDLE names: refused while the bundle holds another authority,
# synced once it holds the right one. The bundle's path has a non-ASCII folder
# name (libcurl reads file names as UTF-8 on Windows too).
# Not shown here, as Wine cannot: Wine's Schannel does not check a server
# against the system's own roots, and its chain engine checks no revocation
# (so the best-effort revocation setting makes no difference under Wine).
# libcurl's own check against a bundle runs through that chain engine.
# Usage: https_under_wine.sh DUNMARR_CLI_EXE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
exe=$1
wine_run=$root/scripts/wine-run.sh
# shellcheck source=../../scripts/lib.sh
source "$root/scripts/lib.sh"
# shellcheck source=../../scripts/nginx-site.sh
source "$root/scripts/nginx-site.sh"

unset CURL_CA_BUNDLE SSL_CERT_FILE SSL_CERT_DIR  # this machine's own, which Wine would pass on
work=$(scratch_dir wine-https)
cleanup() { nginx_stop "$work/nginx"; rm -rf "$work"; }
trap cleanup EXIT
winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# Two test authorities; the server's certificate is signed by the first.
authority() { # NAME FOLDER
  mkdir -p "$2"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$1" \
    -addext 'basicConstraints=critical,CA:TRUE' -addext 'keyUsage=critical,keyCertSign,cRLSign' \
    -keyout "$2/ca.key" -out "$2/ca.pem" 2>/dev/null
}
authority "DunMarr test authority" "$work/autorité de test"
authority "Another authority" "$work/other"
# For "localhost": libcurl's check through Schannel matches host names, not addresses.
openssl req -newkey rsa:2048 -nodes -subj '/CN=localhost' -keyout "$work/server.key" \
  -out "$work/server.csr" 2>/dev/null
printf 'subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\n' >"$work/server.ext"
openssl x509 -req -in "$work/server.csr" -CA "$work/autorité de test/ca.pem" \
  -CAkey "$work/autorité de test/ca.key" -CAcreateserial -days 2 -extfile "$work/server.ext" \
  -out "$work/server.pem" 2>/dev/null

content="game data over https"
mkdir -p "$work/www/files"
printf '%s' "$content" >"$work/www/files/a.txt"
hash=$(printf '%s' "$content" | sha256sum | cut -d' ' -f1)
printf '{"version":"tls-1","baseUrl":"files","files":[{"path":"a.txt","size":%d,"hash":"%s"}]}' \
  "${#content}" "$hash" >"$work/www/version.json"
for attempt in 1 2 3 4 5; do
  port=$(free_port) tls_port=$(free_port)
  [ "$port" != "$tls_port" ] &&
    nginx_start "$work/nginx" "$work/www" "$port" \
      "listen 127.0.0.1:$tls_port ssl; ssl_certificate $work/server.pem; ssl_certificate_key $work/server.key;" \
      2>/dev/null && break
  [ "$attempt" -lt 5 ] || { echo "FAIL: nginx did not start"; exit 1; }
done
url=https://localhost:$tls_port/version.json

sync() { # BUNDLE GAME LOG
  CURL_CA_BUNDLE=$(winpath "$1") "$wine_run" "$exe" sync "$url" "$(winpath "$2")" >"$3" 2>&1
}
status=0
sync "$work/other/ca.pem" "$work/game0" "$work/untrusted.log" || status=$?
[ "$status" = 1 ] || fail "another authority: exit status $status, not 1"
grep -q '^update failed: network error: ' "$work/untrusted.log" ||
  fail "another authority: $(cat "$work/untrusted.log")"
[ ! -e "$work/game0/a.txt" ] || fail "another authority: a.txt was written"

status=0
sync "$work/autorité de test/ca.pem" "$work/game1" "$work/trusted.log" || status=$?
[ "$status" = 0 ] || fail "the server's authority: exit status $status: $(cat "$work/trusted.log")"
[ "$(cat "$work/game1/a.txt" 2>/dev/null)" = "$content" ] || fail "a.txt was not synced over https"

[ "$failed" = 0 ] && echo "https under Wine: passed"
exit "$failed"
