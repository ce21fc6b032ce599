#!/usr/bin/env bash
# The bundled local update service: a small sample game published with
# dunmarr-cli, sample news and online answers, served by nginx on loopback.
#   scripts/local-service.sh start [PORT]   (default port 8741, the build's default)
#   scripts/local-service.sh stop
# Everything lives under build/local-service; the build must exist (dunmarr-cli).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD/build/local-service
cli=$PWD/build/tools/dunmarr-cli
port=${2:-8741}
. scripts/nginx-site.sh

stop() { nginx_stop "$root/nginx"; }

# Deterministic pseudo-random bytes, so the sample game is the same every time.
# (openssl ends by SIGPIPE once head has enough.)
bytes() { { openssl enc -aes-128-ctr -nosalt -pbkdf2 -pass "pass:$1" </dev/zero 2>/dev/null || true; } | head -c "$2"; }

make_game() {
  local game=$1
  rm -rf "$game" && mkdir -p "$game/Data/enUS" "$game/Interface/AddOns/Sample Addon" "$game/WTF"
  bytes wow 262144 >"$game/Wow.exe"
  bytes common 6291456 >"$game/Data/common.MPQ"
  bytes patch 1048576 >"$game/Data/patch-3.MPQ"
  bytes locale 524288 >"$game/Data/enUS/locale-enUS.MPQ"
  printf 'set realmlist 127.0.0.1\n' >"$game/realmlist.wtf"
  printf '## Title: Sample Addon\n' >"$game/Interface/AddOns/Sample Addon/Sample Addon.toc"
  printf 'SET gxWindow "1"\n' >"$game/WTF/Config.wtf"
}

# launcher.json for the launcher of this build at the version it runs, so that
# its self-update step finds nothing newer and goes on with the game.
publish_launcher() {
  local dir=$1 launcher=$PWD/build/src/app/dunmarr-launcher
  rm -rf "$dir/bin" "$dir/launcher.json"
  [ -x "$launcher" ] || return 0
  mkdir -p "$dir/bin"
  cp "$launcher" "$dir/bin/"
  "$cli" publish-launcher "$dir/bin/dunmarr-launcher" "$dir/launcher.json" \
    --version "$("$cli" --version)" --platform linux-x64 --base-url bin >/dev/null
}

start() {
  stop
  mkdir -p "$root/www/launcher/Dunmarr"
  make_game "$root/www/launcher/Dunmarr/files"
  "$cli" publish "$root/www/launcher/Dunmarr/files" "$root/www/launcher/Dunmarr/version.json" \
    --version "3.3.5a-dunmarr.1" --base-url files --keep 'WTF/*'
  publish_launcher "$root/www/launcher/Dunmarr"
  cat >"$root/www/launcher/launcher_news.php" <<'JSON'
[
  {"title": "Winter festival on DunMarr", "date": "12/14/2026", "body": "Snow has fallen over the northern realms. Join the festival in the capital this weekend: quests, a sled race and a new mount await."},
  {"title": "Maintenance on Thursday", "date": "12/10/2026", "body": "The realm will be offline from 06:00 to 08:00 server time for hardware upgrades."},
  {"title": "Welcome to the new launcher", "date": "12/01/2026", "body": "The launcher now checks your game files, resumes interrupted downloads and starts the game for you."}
]
JSON
  printf '{"online": 137}' >"$root/www/launcher/online.php"
  # .php and .json answers are JSON documents that are never cached.
  nginx_start "$root/nginx" "$root/www" "$port" \
    'location ~ \.(php|json)$ { default_type application/json; types { } add_header Cache-Control no-cache; }'
  echo "local update service: http://127.0.0.1:$port/launcher/Dunmarr/version.json"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start [PORT] | stop" >&2; exit 2 ;;
esac
