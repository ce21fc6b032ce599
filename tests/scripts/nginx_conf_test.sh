#!/usr/bin/env bash
# scripts/nginx-conf.sh, in both of its ways of running nginx: the server
# starts (in the background, or as the very process started), answers a range
# request on its port with the lines given for its server block, types files
# as the mode says, writes the access log line its readers expect, keeps its
# temporary folders under its own folder and, started as root, serves as root.
# Exits with 77 (skipped) without nginx or curl.
set -euo pipefail
script=$1
# shellcheck source=../../scripts/lib.sh
. "$(dirname "$script")/lib.sh"
for tool in nginx curl; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 77; }
done
failed=0
fail() { echo "FAIL: $*"; failed=1; }

work=$(scratch_dir nginx-conf-test)
pids=()
# Ends the servers started here: the processes started and those the pid
# files name.
cleanup() {
  local pid
  for pid in "${pids[@]}" $(cat "$work"/*/nginx.pid 2>/dev/null); do kill -TERM "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/www"
printf '{"a": 1}' >"$work/www/a.json"
printf '0123456789' >"$work/www/b.txt"

# Waits until the server answers; fails after 5 s.
wait_for_server() { # PORT

  for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$1/" && return 0
    sleep 0.05
  done
  return 1
}

# Whether a process has ended (a child of ours that ended stays a zombie
# until it is waited for).
ended() { # PID
  case $(ps -o stat= -p "$1") in "" | Z*) return 0 ;; *) return 1 ;; esac
}

# The access log line of the last request as its readers take it: the scripts
# read fields of nginx's combined format, the C++ tests the whole line.
last_request() { # MODE DIR
  case $1 in
    daemon) tail -n1 "$2/logs/access.log" | awk '{ print $7, $9, $10 }' ;;
    foreground) tail -n1 "$2/logs/access.log" ;;
  esac
}

# mode        type of a.json             last_request after GET /b.txt, Range: bytes=4-
while read -r mode type logged; do
  dir=$work/$mode
  port=$(free_port)
  option=""
  [ "$mode" = daemon ] || option=--foreground
  bash "$script" ${option:+"$option"} "$dir" "$work/www" "$port" 'add_header X-Server-Lines yes;' ||
    { fail "$mode: nginx-conf.sh failed"; continue; }

  if [ "$mode" = daemon ]; then
    # nginx returns once the server runs in the background.
    timeout 10 nginx -p "$dir" -c "$dir/nginx.conf" || { fail "$mode: nginx did not start in the background"; continue; }
    pid=$(cat "$dir/nginx.pid" 2>/dev/null || true)
    [ -n "$pid" ] || { fail "$mode: no nginx.pid"; continue; }
    pids+=("$pid")
  else
    # As the C++ tests start it: the process started is the server.
    nginx -p "$dir/" -c "$dir/nginx.conf" -e "$dir/logs/error.log" &
    pid=$!
    pids+=("$pid")
  fi
  wait_for_server "$port" || { fail "$mode: no answer on port $port: $(cat "$dir/logs/error.log")"; continue; }
  [ "$(cat "$dir/nginx.pid")" = "$pid" ] || fail "$mode: nginx.pid holds $(cat "$dir/nginx.pid"), not $pid"
  [ "$mode" = daemon ] || kill -0 "$pid" 2>/dev/null || fail "$mode: the process started is not the server"

  headers=$(curl -s -D - -o /dev/null "http://127.0.0.1:$port/a.json" | tr -d '\r')
  grep -qix "content-type: $type" <<<"$headers" || fail "$mode: a.json is not $type: $headers"
  grep -qix 'x-server-lines: yes' <<<"$headers" || fail "$mode: the server lines were left out: $headers"

  body=$(curl -s -H 'Range: bytes=4-' -w ' %{http_code}' "http://127.0.0.1:$port/b.txt")
  [ "$body" = "456789 206" ] || fail "$mode: range request answered '$body'"
  got=$(last_request "$mode" "$dir" 2>&1 || true)
  [ "$got" = "$logged" ] || fail "$mode: access log line '$got', not '$logged'"

  for temp in body proxy fastcgi uwsgi scgi; do
    [ -d "$dir/tmp/$temp" ] || fail "$mode: no temporary folder tmp/$temp"
  done
  if [ "$(id -u)" -eq 0 ]; then
    # As root without "user root" nginx's workers switch to an unprivileged user.
    for worker in $(pgrep -P "$pid" || true); do
      [ "$(ps -o user= -p "$worker")" = root ] || fail "$mode: worker $worker runs as $(ps -o user= -p "$worker")"
    done
  fi

  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 100); do ended "$pid" && break; sleep 0.05; done
  ended "$pid" || fail "$mode: nginx did not end on SIGTERM"
  [ "$mode" = daemon ] || wait "$pid" 2>/dev/null || true
done <<'CASES'
daemon        application/json           /b.txt 206 6
foreground    application/octet-stream   /b.txt 206 "bytes=4-" 6
CASES

exit "$failed"
