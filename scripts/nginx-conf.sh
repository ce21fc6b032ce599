#!/usr/bin/env bash
# Writes DIR/nginx.conf: nginx serving the folder WWW on 127.0.0.1:PORT, with
# its pid file, its logs (DIR/logs) and its temporary files (DIR/tmp) under
# DIR, and makes those folders. SERVER_LINES go into the server block (e.g.
# "limit_rate 4m;"). nginx then starts with `nginx -p DIR -c DIR/nginx.conf`.
#   scripts/nginx-conf.sh [--foreground] DIR WWW PORT [SERVER_LINES]
# By default nginx puts itself in the background, as for the scripts' servers
# (scripts/nginx-site.sh): errors from warnings up, the access log in nginx's
# combined format (the scripts read its fields), the system's MIME types,
# sendfile.
# --foreground: nginx stays one process in the foreground, the child of the
# program that started it and ends it with a signal (the C++ tests'
# tests/support/nginx_server.h): errors only, one access log line per request,
# `URI STATUS "RANGE" BYTES_SENT` (the tests read it), and every file served
# as application/octet-stream, with no file of the system's nginx needed.
set -euo pipefail
foreground=0
if [ "${1:-}" = --foreground ]; then foreground=1; shift; fi
if [ $# -lt 3 ] || [ $# -gt 4 ]; then
  echo "usage: $0 [--foreground] DIR WWW PORT [SERVER_LINES]" >&2
  exit 2
fi
dir=$1 www=$2 port=$3 extra=${4:-}
mkdir -p "$dir/logs" "$dir/tmp"
{
  if [ "$foreground" = 1 ]; then
    echo "daemon off;"
    echo "master_process off;"
  fi
  # As root nginx would switch to an unprivileged user, which cannot write DIR.
  if [ "$(id -u)" -eq 0 ]; then echo "user root;"; fi
  echo "worker_processes 1;"
  echo "pid $dir/nginx.pid;"
  if [ "$foreground" = 1 ]; then
    echo "error_log $dir/logs/error.log;"
  else
    echo "error_log $dir/logs/error.log warn;"
  fi
  echo "events { worker_connections 64; }"
  echo "http {"
  if [ "$foreground" = 1 ]; then
    # shellcheck disable=SC2016  # nginx's variables
    echo '  log_format requests '\''$request_uri $status "$http_range" $body_bytes_sent'\'';'
    echo "  access_log $dir/logs/access.log requests;"
    echo "  default_type application/octet-stream;"
  else
    echo "  include /etc/nginx/mime.types;"
    echo "  access_log $dir/logs/access.log;"
  fi
  echo "  client_body_temp_path $dir/tmp/body;"
  echo "  proxy_temp_path $dir/tmp/proxy;"
  echo "  fastcgi_temp_path $dir/tmp/fastcgi;"
  echo "  uwsgi_temp_path $dir/tmp/uwsgi;"
  echo "  scgi_temp_path $dir/tmp/scgi;"
  if [ "$foreground" = 0 ]; then echo "  sendfile on;"; fi
  echo "  server {"
  echo "    listen 127.0.0.1:$port;"
  echo "    root $www;"
  echo "    $extra"
  echo "  }"
  echo "}"
} >"$dir/nginx.conf"
