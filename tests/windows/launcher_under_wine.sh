#!/usr/bin/env bash
# The Windows launcher under Wine, end to end, in a virtual display: installed
# from a downloads folder (the copy, the state file, Start-menu and desktop
# .lnk files read back with lnkinfo), the update run against nginx on loopback
# (the first start downloads the game, the second finds it up to date), a link
# opened through the shell, Play starting Wow.exe (a stand-in) and the launcher
# closing three seconds later, and the self-update replacing the running
# executable, whose old image the new launcher removes when it starts.
# Screenshots of each step go to SHOTS (look at them).
# Usage: launcher_under_wine.sh LAUNCHER_EXE STAND_IN_EXE CLI_EXE [SHOTS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
launcher_exe=$1 stand_in_exe=$2 cli_exe=$3
shots=${4:-$PWD/launcher-under-wine}
wine_run=$root/scripts/wine-run.sh
# shellcheck source=../../scripts/lib.sh
source "$root/scripts/lib.sh"
# shellcheck source=../../scripts/nginx-site.sh
source "$root/scripts/nginx-site.sh"

work=$(scratch_dir wine-launcher)
mkdir -p "$shots"
xvfb_pid=""
failed=0
cleanup() {
  local status=$?
  [ "$status" = 0 ] || [ "$failed" = 1 ] || echo "FAIL: ended early (exit $status)"
  WINEPREFIX=$(wine_prefix) wineserver -k 2>/dev/null || true
  nginx_stop "$work/nginx"
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; failed=1; }
# A command that ends the script says which one it was.
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND (exit $?)"' ERR
step() { echo "-- $*"; }
winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }

# A display of our own.
start_xvfb 90 120 || { echo "FAIL: no virtual display"; exit 1; }

WINEPREFIX=$(wine_prefix)
export WINEPREFIX
# No host menu entries for the shortcuts the installer writes.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# A Wine session of this display's own: a wineserver left from tests run
# without a display would keep the windows off it.
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
"$wine_run" cmd /c exit >/dev/null 2>&1 || true  # creates the prefix once
users=$WINEPREFIX/drive_c/users/${USER:-$(id -un)}
start_menu="$users/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
desktop=$users/Desktop
game=$WINEPREFIX/drive_c/Games/DunMarr
rm -rf "$game" "$start_menu/DunMarr.lnk" "$desktop/DunMarr.lnk"
mkdir -p "$desktop"

# The service: the game (Wow.exe is the stand-in), launcher.json naming this
# launcher at its own version, news and the online count.
site=$work/www/launcher
mkdir -p "$site/Dunmarr/files/Data" "$site/Dunmarr/bin"
cp "$stand_in_exe" "$site/Dunmarr/files/Wow.exe"
head -c $((3 << 20)) /dev/urandom >"$site/Dunmarr/files/Data/common.MPQ"
printf 'set realmlist 127.0.0.1\r\n' >"$site/Dunmarr/files/realmlist.wtf"
"$wine_run" "$cli_exe" publish "$(winpath "$site/Dunmarr/files")" "$(winpath "$site/Dunmarr/version.json")" \
  --version 3.3.5a-dunmarr.1 --base-url files >/dev/null
version=$("$wine_run" "$cli_exe" --version | tr -d '\r')
publish_launcher() { # EXE VERSION
  cp "$1" "$site/Dunmarr/bin/DunMarr.exe"
  "$wine_run" "$cli_exe" publish-launcher "$(winpath "$site/Dunmarr/bin/DunMarr.exe")" \
    "$(winpath "$site/Dunmarr/launcher.json")" --version "$2" --platform windows-x64 --base-url bin >/dev/null
}
publish_launcher "$launcher_exe" "$version"
printf '[{"title": "Winter festival", "date": "12/14/2026", "body": "Snow has fallen."}]' >"$site/launcher_news.php"
printf '{"online": 137}' >"$site/online.php"
for attempt in 1 2 3 4 5; do
  port=$(free_port)
  nginx_start "$work/nginx" "$work/www" "$port" 2>/dev/null && break
  [ "$attempt" -lt 5 ] || { echo "FAIL: nginx did not start"; exit 1; }
done
requests() { grep -c "$1" "$work/nginx/logs/access.log" || true; }

# The launcher's environment: the service, a log for the stand-in programs, a
# stand-in xdg-open for links (Wine's shell hands web links to it).
export LAUNCHER_MANIFEST_URL=http://127.0.0.1:$port/launcher/Dunmarr/version.json
# The stand-in game runs for 15 s: a launcher that waited for the game would close too late.
export STAND_IN_LOG=$(winpath "$work/started.txt") STAND_IN_WAIT=15000
mkdir -p "$work/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s"\n' "$work/opened.txt" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
export PATH=$work/bin:$PATH
unset LAUNCHER_GAME_DIR MOCK

# Waits up to $2 seconds for a command to succeed.
wait_for() { # COMMAND SECONDS
  local deadline=$((SECONDS + $2))
  until eval "$1"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}
window() { xdotool search --onlyvisible --name '^DUNMARR$' 2>/dev/null | head -n1; }
# The launcher's window as a PNG in SHOTS.
shot() {
  local w
  w=$(window)
  [ -n "$w" ] || { fail "no window to take $1 from"; return 0; }
  xwd -id "$w" -silent | xwdtopnm 2>/dev/null | pnmtopng >"$shots/$1.png" || fail "could not take $1"
}
# The status line of a screenshot (the same pixels mean the same text, as the
# same program draws both with the same fonts).
status_line() { pngtopnm "$shots/$1.png" | pnmcut -left 20 -top 350 -width 500 -height 28; }
# Clicks at x y of the launcher's window.
click() {
  local w
  w=$(window)
  [ -n "$w" ] || { fail "no window to click at $1 $2"; return 0; }
  xdotool mousemove --window "$w" "$1" "$2" click 1 2>/dev/null || fail "could not click at $1 $2"
}
launcher_processes() { pgrep -fc 'DunMarr\.exe' || true; }

step "one GUI program that needs nothing beside it"
headers=$(x86_64-w64-mingw32-objdump -p "$launcher_exe")
grep -q '^Subsystem.*(Windows GUI)' <<<"$headers" || fail "not a GUI-subsystem program"
# Every DLL it imports is one of the system's (api-ms-win-* are API sets the
# loader maps, not files).
for dll in $(awk '/DLL Name/ { print tolower($3) }' <<<"$headers" | sort -u); do
  case $dll in api-ms-win-*) continue ;; esac
  [ -e "$WINEPREFIX/drive_c/windows/system32/$dll" ] || fail "imports $dll, which is not a system DLL"
done

step "every preview screen, three of them in French and Polish too"
# A window that only shows its background colour (what Direct3D under Wine
# draws) has a handful of colours; a drawn screen has hundreds or thousands.
colours() { xwd -id "$1" -silent | xwdtopnm 2>/dev/null | ppmhist -noheader 2>/dev/null | wc -l; }
previews() { # LOCALE SCREEN...
  local locale=$1 lang=${1%_*} screen pid w n
  shift
  for screen in "$@"; do
    LANG=$locale.UTF-8 LC_ALL=$locale.UTF-8 MOCK=$screen "$wine_run" "$launcher_exe" 2>>"$work/preview.err" &
    pid=$!
    if ! wait_for '[ -n "$(window)" ]' 60; then fail "$lang $screen: no window"; kill "$pid"; continue; fi
    sleep 1.5
    w=$(window)
    shot "$screen-$lang"
    n=$(colours "$w")
    [ "$n" -ge 200 ] || fail "$lang $screen: $n colours, the screen was not drawn"
    xdotool key --window "$w" alt+F4 2>/dev/null
    wait_for '! kill -0 $pid 2>/dev/null' 20 || { fail "$lang $screen: did not close"; kill "$pid"; }
  done
}
previews en_US ready downloading error tools about licenses clear-cache paused no-wine install install-error
previews fr_FR downloading tools install-error
previews pl_PL ready downloading install

step "installation from a downloads folder"
mkdir -p "$work/Downloads"
cp "$launcher_exe" "$work/Downloads/DunMarr.exe"
"$wine_run" "$work/Downloads/DunMarr.exe" 2>"$work/install.err" &
first=$!
wait_for '[ -n "$(window)" ]' 60 || fail "no window"
sleep 2
shot install
xdotool key --window "$(window)" Return 2>/dev/null
wait_for '! kill -0 $first 2>/dev/null' 30 || fail "the first launcher did not end after installing"
cmp -s "$launcher_exe" "$game/DunMarr.exe" || fail "no copy in C:\\Games\\DunMarr"
[ -f "$game/.launcher-state.json" ] || fail "no state file in the chosen folder"
for lnk in "$start_menu/DunMarr.lnk" "$desktop/DunMarr.lnk"; do
  info=$(lnkinfo "$lnk" 2>&1) || { fail "$lnk: $info"; continue; }
  grep -qiF 'C:\Games\DunMarr\DunMarr.exe' <<<"$info" || fail "$lnk has another target: $info"
  grep -iE 'Working directory\s*:\s*C:\\Games\\DunMarr\s*$' <<<"$info" >/dev/null ||
    fail "$lnk has another working folder: $info"
done

step "first start of the installed copy: the game is downloaded"
wait_for '[ -n "$(window)" ]' 60 || fail "the installed copy shows no window"
wait_for 'grep -q "3.3.5a-dunmarr.1" "$game/.launcher-state.json" 2>/dev/null' 60 ||
  fail "the installed copy did not finish its update run"
sleep 1
shot first-start
for f in Wow.exe Data/common.MPQ realmlist.wtf; do
  cmp -s "$site/Dunmarr/files/$f" "$game/$f" || fail "$f differs from the published file"
done
wait_for '[ ! -e "$work/Downloads/DunMarr.exe" ]' 20 || fail "the downloaded launcher was not removed"
click 731 20  # the window's close button
wait_for '[ "$(launcher_processes)" = 0 ]' 20 || fail "the launcher did not close"

step "second start: up to date, a link, Play"
files_before=$(requests 'GET /launcher/Dunmarr/files/')
"$wine_run" "$game/DunMarr.exe" 2>"$work/second.err" &
second=$!
wait_for '[ -n "$(window)" ]' 60 || fail "no window at the second start"
wait_for '[ "$(requests "GET /launcher/Dunmarr/version.json")" -ge 2 ]' 30 || fail "no second update run"
sleep 2
shot second-start
[ "$(requests 'GET /launcher/Dunmarr/files/')" = "$files_before" ] || fail "the second start downloaded files"
cmp -s <(status_line second-start) <(status_line ready-en) ||
  fail "the second start does not say what the ready screen says (Up to date — ready to play.)"
# A double click that counted twice: the second launcher brings the first
# one's window to the front (over Notepad's here) and ends, without an update
# run of its own.
topmost() { # the top-most of the viewable top-level windows named DUNMARR or "… - Notepad"
  xwininfo -root -children | awk '/"(DUNMARR|[^"]* - Notepad)"/ { print $1; exit }'
}
first_window=$(printf '0x%x' "$(window)")
"$wine_run" notepad >/dev/null 2>&1 &
notepad=$!
wait_for '[ -n "$(topmost)" ] && [ "$(topmost)" != "$first_window" ]' 30 || fail "Notepad did not come over the launcher"
runs_before=$(requests 'GET /launcher/Dunmarr/version.json')
"$wine_run" "$game/DunMarr.exe" 2>"$work/double.err" &
double=$!
wait_for '! kill -0 $double 2>/dev/null' 20 || fail "a second launcher for the same folder kept running"
wait $double || fail "the second launcher ended with status $?"
wait_for '[ "$(topmost)" = "$first_window" ]' 10 || fail "the first launcher's window did not come to the front"
kill "$notepad" 2>/dev/null || true
[ "$(xdotool search --onlyvisible --name '^DUNMARR$' 2>/dev/null | wc -l)" = 1 ] ||
  fail "more than one launcher window"
[ "$(requests 'GET /launcher/Dunmarr/version.json')" = "$runs_before" ] ||
  fail "the second launcher ran an update"
click 427 164  # the community tab
sleep 1
click 380 290  # its button
wait_for '[ -s "$work/opened.txt" ]' 20 || fail "the community link was not opened"
grep -q '^https://' "$work/opened.txt" 2>/dev/null || fail "opened: $(cat "$work/opened.txt" 2>/dev/null)"
click 656 434  # Play
played=$SECONDS
wait_for '[ -s "$work/started.txt" ]' 20 || fail "Play started nothing"
grep -qE '^Wow\.exe\|.*\|C:\\Games\\DunMarr$' "$work/started.txt" || fail "started: $(cat "$work/started.txt")"
wait_for '! kill -0 $second 2>/dev/null' 20 || fail "the launcher stayed open after Play"
closed_after=$((SECONDS - played))
status=0
wait "$second" || status=$?
echo "closed $closed_after s after Play, exit status $status"
[ "$closed_after" -ge 2 ] && [ "$closed_after" -le 8 ] || fail "closed $closed_after s after Play (3 s expected)"
[ "$status" = 0 ] || fail "the launcher ended with status $status after Play"

step "self-update: a newer launcher replaces the running one"
# The same program with a byte appended (a PE file ignores trailing data) and a newer version.
cp "$launcher_exe" "$work/new.exe" && printf '\n' >>"$work/new.exe"
publish_launcher "$work/new.exe" 99.0.0
records_before=$(requests 'GET /launcher/Dunmarr/launcher.json')
"$wine_run" "$game/DunMarr.exe" 2>"$work/update.err" &
outdated=$!
wait_for 'cmp -s "$work/new.exe" "$game/DunMarr.exe"' 60 || fail "the executable was not replaced"
# The old launcher's window shows the update; the new one's comes after it ends.
wait_for '! kill -0 $outdated 2>/dev/null' 30 || fail "the old launcher did not end after the update"
wait_for "pgrep -f 'DunMarr\\.exe.*--updated' >/dev/null" 30 || fail "the new launcher was not started with --updated"
wait_for '[ -n "$(window)" ]' 60 || fail "the new launcher shows no window"
sleep 2
shot self-updated
[ "$(requests 'GET /launcher/Dunmarr/bin/DunMarr.exe')" = 1 ] || fail "the new launcher was fetched $(requests 'GET /launcher/Dunmarr/bin/DunMarr.exe') times"
[ "$(requests 'GET /launcher/Dunmarr/launcher.json')" = $((records_before + 1)) ] ||
  fail "the new launcher asked for launcher.json again"
click 731 20
wait_for '[ "$(launcher_processes)" = 0 ]' 20 || fail "the launcher did not close: $(pgrep -af 'DunMarr\.exe')"

step "the next start, from the desktop shortcut, removes the old image"
[ -n "$(ls "$game" | grep '\.old$')" ] || echo "(the old image was already gone)"
publish_launcher "$work/new.exe" "$version"  # nothing newer now
# As a double click on the shortcut does: the shell resolves the link and starts its target.
"$wine_run" start /unix "$desktop/DunMarr.lnk" 2>"$work/next.err"
wait_for '[ -n "$(window)" ]' 60 || fail "no window from the desktop shortcut"
wait_for '[ -z "$(ls "$game" | grep "\.old$")" ]' 30 || fail "the old image stayed: $(ls "$game")"
click 731 20
wait_for '[ "$(launcher_processes)" = 0 ]' 20 || fail "the launcher did not close: $(pgrep -af 'DunMarr\.exe')"

# What the launchers wrote to standard error (the shell's complaints about
# locales this machine lacks left out: Wine has its own).
for err in "$work"/*.err; do
  text=$(grep -v 'setlocale: LC_ALL' "$err" || true)
  [ -z "$text" ] || printf '%s:\n%s\n' "$(basename "$err")" "$text"
done
echo "screenshots in $shots"
[ "$failed" = 0 ] && echo "launcher under Wine: passed"
exit "$failed"
