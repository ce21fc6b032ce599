# Sourced by scripts that serve a folder with nginx on loopback.
# nginx_start DIR WWW PORT [SERVER_LINES]: runs nginx with its configuration,
# pid, logs and temporary files under DIR, serving WWW on 127.0.0.1:PORT.
# nginx_stop DIR: stops it again.

nginx_start() {
  local dir=$1 www=$2 port=$3 extra=${4:-} user=""
  [ "$(id -u)" -eq 0 ] && user="user root;"  # as root nginx would switch to an unprivileged user
  mkdir -p "$dir/logs" "$dir/tmp"
  cat >"$dir/nginx.conf" <<CONF
$user
worker_processes 1;
pid $dir/nginx.pid;
error_log $dir/logs/error.log warn;
events { worker_connections 64; }
http {
  include /etc/nginx/mime.types;
  access_log $dir/logs/access.log;
  client_body_temp_path $dir/tmp/body;
  proxy_temp_path $dir/tmp/proxy;
  fastcgi_temp_path $dir/tmp/fastcgi;
  uwsgi_temp_path $dir/tmp/uwsgi;
  scgi_temp_path $dir/tmp/scgi;
  sendfile on;
  server {
    listen 127.0.0.1:$port;
    root $www;
    $extra
  }
}
CONF
  nginx -p "$dir" -c "$dir/nginx.conf"
}

nginx_stop() {
  [ -f "$1/nginx.pid" ] || return 0
  nginx -p "$1" -c "$1/nginx.conf" -s stop 2>/dev/null || true
  rm -f "$1/nginx.pid"
}
