#!/usr/bin/env bash
# The README's nginx site for the update service, served as it is written
# (only its addresses, folders and certificate moved to loopback and a
# scratch folder): nginx takes it, documents and feeds come with no-cache,
# block maps and launchers with a year's caching, game files with no-cache and
# byte ranges, plain http redirects to https, and `dunmarr-cli sync` brings a
# folder up to date over it and repairs a damaged file with ranges.
#   readme_nginx_test.sh README.md DUNMARR_CLI
# Exits with 77 (skipped) without nginx, curl or openssl.
set -euo pipefail
readme=$1 cli=$2
# shellcheck source=../../scripts/lib.sh
. "$(dirname "$0")/../../scripts/lib.sh"
for tool in nginx curl openssl; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 77; }
done
failed=0
fail() { echo "FAIL: $*"; failed=1; }

work=$(scratch_dir readme-nginx-test)
pid=""
cleanup() {
  [ -z "$pid" ] || kill -TERM "$pid" 2>/dev/null || true
  [ -z "$pid" ] || wait "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The one nginx block of the README.
site=$(awk '/^```nginx$/ { inside = 1; next } inside && /^```$/ { exit } inside { print }' "$readme")
[ -n "$site" ] || { echo "FAIL: no nginx block in $readme"; exit 1; }

# A small game with one file of several blocks, published as the README lays it out.
www=$work/www/launcher/Dunmarr
mkdir -p "$www/files/Data" "$www/bin/0.1.0" "$work/game"
head -c 40000 /dev/urandom >"$www/files/Data/common.MPQ"
printf 'set realmlist 127.0.0.1\n' >"$www/files/realmlist.wtf"
printf 'MZ' >"$www/bin/0.1.0/dunmarr-launcher"
"$cli" publish "$www/files" "$www/version.json" --version 3.3.5a-7 --base-url files \
  --block-size 4096 >/dev/null || { echo "FAIL: publish"; exit 1; }
printf '[{"title": "Winter festival", "date": "12/14/2026", "body": "Snow."}]' \
  >"$work/www/launcher/launcher_news.php"
printf '{"online": 137}' >"$work/www/launcher/online.php"
map=$(ls "$www/blocks")
[ -n "$map" ] || fail "publish wrote no block map"

# A certificate for 127.0.0.1, in the README's file names.
tls=$work/tls
mkdir -p "$tls"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 \
  -addext subjectAltName=IP:127.0.0.1 -keyout "$tls/privkey.pem" -out "$tls/fullchain.pem" \
  >/dev/null 2>&1 || { echo "FAIL: openssl could not make a certificate"; exit 1; }

http_port=$(free_port)
port=$(free_port)
while [ "$port" = "$http_port" ]; do port=$(free_port); done
# The site on loopback: its ports, its folder and its certificate moved, nothing else.
moved=$(sed -e "s|listen 80;|listen 127.0.0.1:$http_port;|" \
            -e "s|listen 443 ssl;|listen 127.0.0.1:$port ssl;|" \
            -e '/listen \[::\]/d' \
            -e "s|/etc/letsencrypt/live/updates.example.org|$tls|g" \
            -e "s|/srv/dunmarr/www|$work/www|" <<<"$site")
mkdir -p "$work/nginx/logs" "$work/nginx/tmp"
cat >"$work/nginx/nginx.conf" <<CONF
daemon off;
master_process off;
$( [ "$(id -u)" -eq 0 ] && echo "user root;" )
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 64; }
http {
  log_format requests '\$request_uri \$status "\$http_range" \$body_bytes_sent';
  access_log $work/nginx/logs/access.log requests;
  client_body_temp_path $work/nginx/tmp/body;
  proxy_temp_path $work/nginx/tmp/proxy;
  fastcgi_temp_path $work/nginx/tmp/fastcgi;
  uwsgi_temp_path $work/nginx/tmp/uwsgi;
  scgi_temp_path $work/nginx/tmp/scgi;
$moved
}
CONF
nginx -t -q -p "$work/nginx/" -c "$work/nginx/nginx.conf" -e "$work/nginx/logs/error.log" ||
  { echo "FAIL: nginx -t refuses the site: $(cat "$work/nginx/logs/error.log")"; exit 1; }
nginx -p "$work/nginx/" -c "$work/nginx/nginx.conf" -e "$work/nginx/logs/error.log" &
pid=$!
base=https://127.0.0.1:$port
for _ in $(seq 100); do
  curl -s --cacert "$tls/fullchain.pem" -o /dev/null "$base/" && break
  sleep 0.05
done

# The headers of a GET (the body is dropped), lower-case names, no CR.
headers() { # PATH [CURL_OPTIONS...]
  local path=$1
  shift
  curl -s --cacert "$tls/fullchain.pem" -D - -o /dev/null "$@" "$base$path" | tr -d '\r' |
    sed 's/^\([^:]*\):/\L\1:/'
}
expect_header() { # PATH HEADER_LINE [CURL_OPTIONS...]
  local path=$1 line=$2 got
  shift 2
  got=$(headers "$path" "$@")
  grep -qxF "$line" <<<"$got" || fail "$path: no '$line' in: $got"
}

# path                                  header it must have
while read -r path line; do
  expect_header "$path" "$line"
done <<CASES
/launcher/Dunmarr/version.json          cache-control: no-cache
/launcher/Dunmarr/version.json          content-type: application/json
/launcher/launcher_news.php             cache-control: no-cache
/launcher/launcher_news.php             content-type: application/json
/launcher/online.php                    cache-control: no-cache
/launcher/Dunmarr/blocks/$map           cache-control: public, max-age=31536000, immutable
/launcher/Dunmarr/bin/0.1.0/dunmarr-launcher cache-control: public, max-age=31536000, immutable
/launcher/Dunmarr/files/Data/common.MPQ cache-control: no-cache
/launcher/Dunmarr/files/Data/common.MPQ accept-ranges: bytes
CASES
expect_header /launcher/Dunmarr/files/Data/common.MPQ "content-range: bytes 100-199/40000" \
  -H "Range: bytes=100-199"
if headers /launcher/Dunmarr/files/Data/common.MPQ --compressed | grep -q '^content-encoding:'; then
  fail "game files are compressed on the fly"
fi
got=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$http_port/launcher/Dunmarr/version.json")
[ "$got" = 301 ] || fail "plain http answers $got, not a redirect"

# The README's check: sync twice, the second fetching nothing; a damaged
# file repaired with ranges.
url=$base/launcher/Dunmarr/version.json
export CURL_CA_BUNDLE=$tls/fullchain.pem
"$cli" sync "$url" "$work/game" >"$work/sync1" 2>&1 || fail "first sync: $(cat "$work/sync1")"
cmp -s "$work/game/Data/common.MPQ" "$www/files/Data/common.MPQ" || fail "common.MPQ differs after sync"
: >"$work/nginx/logs/access.log"
"$cli" sync "$url" "$work/game" >"$work/sync2" 2>&1 || fail "second sync: $(cat "$work/sync2")"
grep -q '/files/' "$work/nginx/logs/access.log" && fail "the second sync fetched files again"
printf 'x' | dd of="$work/game/Data/common.MPQ" bs=1 seek=10000 conv=notrunc 2>/dev/null
"$cli" sync --full-check "$url" "$work/game" >"$work/sync3" 2>&1 || fail "repair: $(cat "$work/sync3")"
cmp -s "$work/game/Data/common.MPQ" "$www/files/Data/common.MPQ" || fail "common.MPQ not repaired"
grep -q '^update: ' "$work/sync3" && fail "the repair took a detour: $(cat "$work/sync3")"
grep -q '^/launcher/Dunmarr/files/Data/common.MPQ 206 "bytes=8192-12287" 4096$' "$work/nginx/logs/access.log" ||
  fail "no range request for the damaged block: $(cat "$work/nginx/logs/access.log")"

exit "$failed"
