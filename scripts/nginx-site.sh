# Sourced by scripts that serve a folder with nginx on loopback.
# nginx_start DIR WWW PORT [SERVER_LINES]: runs nginx with its configuration,
# pid, logs and temporary files under DIR, serving WWW on 127.0.0.1:PORT.
# nginx_stop DIR: stops it again and waits until its port is free.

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
  local dir=$1 pid="" p i
  [ -f "$dir/nginx.pid" ] && pid=$(cat "$dir/nginx.pid" 2>/dev/null || true)
  if [ -z "$pid" ]; then
    # No pid file (removed, or the folder was rebuilt): find the master by the
    # exact command line nginx_start gave it.
    for p in $(pgrep -x nginx || true); do
      if [ "$(tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null | sed 's/ *$//')" = "nginx: master process nginx -p $dir -c $dir/nginx.conf" ]; then
        pid=$p
      fi
    done
  fi
  if [ -n "$pid" ]; then
    kill -TERM "$pid" 2>/dev/null || true
    # The signal only asks: wait until nginx has exited and freed its port.
    for i in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    if kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid"; fi
  fi
  rm -f "$dir/nginx.pid"
}
