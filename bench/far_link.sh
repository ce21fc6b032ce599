# shellcheck shell=bash
# The far link of the benchmarks that go through it: nginx on loopback
# serving WORK/www, behind bench/farlink_proxy.py. Sourced after
# scripts/lib.sh and scripts/nginx-site.sh, from the project's folder.
#   far_link_start WORK DELAY_MS RATE [PROXY_OPTION...]
#                      starts both (nginx's files under WORK/nginx) and sets
#                      far_port, the port the downloaders ask
#   far_link_stop WORK stops what far_link_start started (for an EXIT trap)

proxy_pid=""

far_link_start() {
  local work=$1 delay=$2 rate=$3 port
  shift 3
  port=$(free_port)
  nginx_start "$work/nginx" "$work/www" "$port"
  far_port=$(free_port)
  python3 bench/farlink_proxy.py "$far_port" "127.0.0.1:$port" --delay-ms "$delay" --rate "$rate" "$@" &
  proxy_pid=$!
  sleep 1
}

far_link_stop() {
  [ -n "$proxy_pid" ] && kill "$proxy_pid" 2>/dev/null
  nginx_stop "$1/nginx"
}
