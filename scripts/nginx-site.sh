# Sourced by scripts that serve a folder with nginx on loopback.
# nginx_start DIR WWW PORT [SERVER_LINES]: runs nginx in the background with
# the configuration of scripts/nginx-conf.sh: its pid, logs and temporary
# files under DIR, serving WWW on 127.0.0.1:PORT.
# nginx_stop DIR: stops it again and waits until its port is free.

nginx_conf=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/nginx-conf.sh

nginx_start() {
  local dir=$1 www=$2 port=$3 extra=${4:-}
  bash "$nginx_conf" "$dir" "$www" "$port" "$extra"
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
