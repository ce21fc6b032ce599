#!/usr/bin/env bash
# Throughput of the downloader (hashing while writing, then the rename)
# against `curl -o`, both fetching the same file from nginx on loopback.
#   bash bench/download_throughput.sh [BUILD_DIR] [SIZE_MIB] [ROUNDS]
# Prints each round and the best time of each, as MiB/s and as a ratio.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
size_mib=${2:-1024}
rounds=${3:-3}
bench="$build/bench/download_bench"
[ -x "$bench" ] || { echo "build $bench first (cmake --build $build --target download_bench)" >&2; exit 1; }

work=$(mktemp -d)
nginx_pid=
cleanup() {
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www" "$work/temp" "$work/game"
head -c "$((size_mib << 20))" /dev/urandom > "$work/www/big.bin"
hash=$(sha256sum "$work/www/big.bin" | cut -d' ' -f1)
size=$(stat -c %s "$work/www/big.bin")

start_nginx() {
  local port=$1 user_line=""
  [ "$(id -u)" -eq 0 ] && user_line="user root;"
  cat > "$work/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
$user_line
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  client_body_temp_path $work/temp/body;
  proxy_temp_path $work/temp/proxy;
  fastcgi_temp_path $work/temp/fastcgi;
  uwsgi_temp_path $work/temp/uwsgi;
  scgi_temp_path $work/temp/scgi;
  server { listen 127.0.0.1:$port; root $work/www; }
}
CONF
  nginx -p "$work/" -c "$work/nginx.conf" -e "$work/error.log" &
  nginx_pid=$!
  for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$port/" && return 0
    kill -0 "$nginx_pid" 2>/dev/null || { wait "$nginx_pid" || true; nginx_pid=; return 1; }
    sleep 0.05
  done
  return 1
}
for _ in 1 2 3 4 5; do
  port=$((20000 + RANDOM % 40000))
  start_nginx "$port" && break
done
[ -n "$nginx_pid" ] || { cat "$work/error.log" >&2; exit 1; }
url="http://127.0.0.1:$port/big.bin"

now() { date +%s.%N; }
best_curl=999999
best_ours=999999
for round in $(seq "$rounds"); do
  rm -f "$work/curl.bin"
  start=$(now)
  curl -s -o "$work/curl.bin" "$url"
  t_curl=$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }')
  rm -f "$work/curl.bin"
  rm -rf "$work/game"/*
  t_ours=$("$bench" "$url" "$size" "$hash" "$work/game" big.bin)
  echo "round $round: curl -o ${t_curl} s, downloader ${t_ours} s"
  best_curl=$(awk -v a="$best_curl" -v b="$t_curl" 'BEGIN { print (b < a ? b : a) }')
  best_ours=$(awk -v a="$best_ours" -v b="$t_ours" 'BEGIN { print (b < a ? b : a) }')
done
awk -v s="$size" -v c="$best_curl" -v o="$best_ours" 'BEGIN {
  printf "best: curl -o %.0f MiB/s, downloader %.0f MiB/s, ratio %.3f\n", s / c / 1048576, s / o / 1048576, c / o }'
