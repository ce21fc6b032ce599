#!/usr/bin/env bash
# The Windows launcher under Wine, end to end, in a virtual display: the
# preview screens against the render tool's pictures of them; installed from a
# downloads folder (the copy, the state file, Start-menu and desktop .lnk files
# read back with lnkinfo, the entry in the list of programs), the update run
# and the feeds against nginx on loopback (the first start downloads the game,
# the second finds it up to date and shows the news and the online count), a
# second launcher for the same folder, a link opened through the shell, Play
# starting Wow.exe (a stand-in) and the launcher closing three seconds later,
# the self-update replacing the running executable with a newer version of
# itself, the desktop shortcut started through the shell, and the uninstall.
# Screenshots of each step go to SHOTS (look at them).
# LAUNCHER_EXE trusts the key PUBLISHER_PEM, which signs what the service publishes.
# Usage: launcher_under_wine.sh LAUNCHER_EXE STAND_IN_EXE CLI_EXE RENDER_EXE PUBLISHER_PEM [SHOTS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
launcher_exe=$1 stand_in_exe=$2 cli_exe=$3 render_exe=$4 publisher_pem=$5
shots=${6:-$PWD/launcher-under-wine}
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
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\DunMarr'
rm -rf "$game" "$start_menu/DunMarr.lnk" "$desktop/DunMarr.lnk"
"$wine_run" reg delete "$uninstall_key" /f >/dev/null 2>&1 || true
mkdir -p "$desktop"
# A value of the launcher's entry in the list of programs; empty when there is none.
entry_value() { "$wine_run" reg query "$uninstall_key" /v "$1" 2>/dev/null | tr -d '\r' | awk -v n="$1" '$1 == n { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'; }

# The service: the game (Wow.exe is the stand-in), launcher.json naming this
# launcher at its own version, and the news and the online count that the
# feeds preview shows as its sample.
site=$work/www/launcher
mkdir -p "$site/Dunmarr/files/Data" "$site/Dunmarr/bin"
cp "$stand_in_exe" "$site/Dunmarr/files/Wow.exe"
head -c $((3 << 20)) /dev/urandom >"$site/Dunmarr/files/Data/common.MPQ"
printf 'set realmlist 127.0.0.1\r\n' >"$site/Dunmarr/files/realmlist.wtf"
"$wine_run" "$cli_exe" publish "$(winpath "$site/Dunmarr/files")" "$(winpath "$site/Dunmarr/version.json")" \
  --version 3.3.5a-dunmarr.1 --base-url files --sign "$(winpath "$publisher_pem")" >/dev/null
version=$("$wine_run" "$cli_exe" --version | tr -d '\r')
publish_launcher() { # EXE VERSION
  cp "$1" "$site/Dunmarr/bin/DunMarr.exe"
  "$wine_run" "$cli_exe" publish-launcher "$(winpath "$site/Dunmarr/bin/DunMarr.exe")" \
    "$(winpath "$site/Dunmarr/launcher.json")" --version "$2" --platform windows-x64 --base-url bin \
    --sign "$(winpath "$publisher_pem")" >/dev/null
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
export LAUNCHER_SERVICE_URL=http://127.0.0.1:$port
# The stand-in game runs for 15 s: a launcher that waited for the game would close too late.
export STAND_IN_LOG=$(winpath "$work/started.txt") STAND_IN_WAIT=15000
mkdir -p "$work/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s"\n' "$work/opened.txt" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
export PATH=$work/bin:$PATH
unset LAUNCHER_GAME_DIR LAUNCHER_MANIFEST_URL MOCK

# Waits up to $2 seconds for a command to succeed.
wait_for() { # COMMAND SECONDS
  local deadline=$((SECONDS + $2))
  until eval "$1"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}
window() { xdotool search --onlyvisible --name '^DUNMARR$' 2>/dev/null | head -n1; }
# The launcher's window as a PNG in SHOTS, no control under the pointer.
shot() {
  local w
  w=$(window)
  [ -n "$w" ] || { fail "no window to take $1 from"; return 0; }
  # The pointer over the artwork at the left, where no panel or control is, so
  # none is drawn hovered (Wine tells a window that the pointer left it only
  # when the pointer moves over another of its windows).
  xdotool mousemove --window "$w" 60 250 2>/dev/null
  sleep 0.3
  xwd -id "$w" -silent | xwdtopnm 2>/dev/null | pnmtopng >"$shots/$1.png" || fail "could not take $1"
}
# The status line of a screenshot (the same pixels mean the same text, as the
# same program draws both with the same fonts).
status_line() { pngtopnm "$shots/$1.png" | pnmcut -left 20 -top 350 -width 500 -height 28; }
# The mean difference of two pictures of the window, per colour sample (0 to
# 255), over the region LEFT TOP WIDTH HEIGHT (default: all of it).
difference() { # A.png B.png [LEFT TOP WIDTH HEIGHT]
  local cut=(cat)
  [ $# -lt 6 ] || cut=(pnmcut -left "$3" -top "$4" -width "$5" -height "$6")
  pamarith -difference <(pngtopnm "$1" | "${cut[@]}") <(pngtopnm "$2" | "${cut[@]}") | pamsumm -mean -brief
}
# Whether a difference is below a limit.
below() { awk -v d="$1" -v l="$2" 'BEGIN { exit !(d < l) }'; }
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

step "every preview screen, some in French and Polish too, as the render tool draws them"
# Each window is compared with the render tool's picture of every screen
# shown here: the nearest must be its own screen in its own language, and
# near enough to be the same picture, so a blank or half-drawn window, the
# wrong screen or the wrong language fails.
refs=$work/refs
mkdir -p "$refs"
shown=()
previews() { # LOCALE SCREEN...
  local locale=$1 lang=${1%_*} screen pid w
  shift
  for screen in "$@"; do
    "$wine_run" "$render_exe" --lang "$lang" "$(winpath "$refs/$screen-$lang.png")" "$screen" 2>>"$work/preview.err" ||
      fail "$lang $screen: the render tool failed"
    LANG=$locale.UTF-8 LC_ALL=$locale.UTF-8 MOCK=$screen "$wine_run" "$launcher_exe" 2>>"$work/preview.err" &
    pid=$!
    if ! wait_for '[ -n "$(window)" ]' 60; then fail "$lang $screen: no window"; kill "$pid"; continue; fi
    sleep 1.5
    w=$(window)
    shot "$screen-$lang"
    shown+=("$screen-$lang")
    xdotool key --window "$w" alt+F4 2>/dev/null
    wait_for '! kill -0 $pid 2>/dev/null' 20 || { fail "$lang $screen: did not close"; kill "$pid"; }
  done
}
previews en_US ready feeds downloading error tools about licenses clear-cache paused no-wine install install-error uninstall settings
previews fr_FR downloading tools install-error uninstall-failed settings
previews pl_PL ready downloading install uninstall
for name in "${shown[@]}"; do
  nearest="" nearest_d=""
  for ref in "${shown[@]}"; do
    d=$(difference "$shots/$name.png" "$refs/$ref.png")
    [ "$ref" != "$name" ] || own=$d
    if [ -z "$nearest" ] || below "$d" "$nearest_d"; then nearest=$ref nearest_d=$d; fi
  done
  [ "$nearest" = "$name" ] || fail "$name looks most like the render of $nearest ($nearest_d against $own)"
  below "$own" 0.5 || fail "$name differs from its render by $own per sample"
done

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

step "first start of the installed copy: the game is downloaded, the launcher is listed"
wait_for '[ -n "$(window)" ]' 60 || fail "the installed copy shows no window"
wait_for 'grep -q "3.3.5a-dunmarr.1" "$game/.launcher-state.json" 2>/dev/null' 60 ||
  fail "the installed copy did not finish its update run"
sleep 1
shot first-start
for f in Wow.exe Data/common.MPQ realmlist.wtf; do
  cmp -s "$site/Dunmarr/files/$f" "$game/$f" || fail "$f differs from the published file"
done
wait_for '[ ! -e "$work/Downloads/DunMarr.exe" ]' 20 || fail "the downloaded launcher was not removed"
[ "$(entry_value UninstallString)" = '"C:\Games\DunMarr\DunMarr.exe" --uninstall' ] ||
  fail "list of programs: UninstallString is '$(entry_value UninstallString)'"
[ "$(entry_value DisplayVersion)" = "$version" ] || fail "list of programs: DisplayVersion is '$(entry_value DisplayVersion)'"
[ "$(entry_value InstallLocation)" = 'C:\Games\DunMarr' ] || fail "list of programs: InstallLocation is '$(entry_value InstallLocation)'"

step "settings: each choice is applied and kept in launcher.local.json"
settings_file=$game/launcher.local.json
click 20 20    # the tools
sleep 1
click 380 265  # Settings
sleep 1
# The speed limit two steps up (512 KB/s), the downloads at once one up, the language Polski.
xdotool key --window "$(window)" Tab Right Right Tab Right Tab End 2>/dev/null
wait_for 'grep -q "\"language\": \"pl\"" "$settings_file" 2>/dev/null' 20 ||
  fail "the language was not kept: $(cat "$settings_file" 2>&1)"
grep -q '"downloadRateLimit": 524288' "$settings_file" || fail "the speed limit was not kept: $(cat "$settings_file")"
grep -q '"parallelDownloads": 2' "$settings_file" || fail "the downloads at once were not kept: $(cat "$settings_file")"
sleep 1
shot settings-pl
# Back to the system's language and no limit, for what follows.
xdotool key --window "$(window)" Home shift+Tab shift+Tab Home 2>/dev/null
wait_for 'grep -q "\"downloadRateLimit\": 0" "$settings_file" && grep -q "\"language\": \"\"" "$settings_file"' 20 ||
  fail "the settings did not go back: $(cat "$settings_file" 2>&1)"
xdotool key --window "$(window)" Escape Escape 2>/dev/null
sleep 0.5
click 731 20  # the window's close button
wait_for '[ "$(launcher_processes)" = 0 ]' 20 || fail "the launcher did not close"

step "second start: up to date with the news and the online count, a second launcher, a link, Play"
files_before=$(requests 'GET /launcher/Dunmarr/files/')
"$wine_run" "$game/DunMarr.exe" 2>"$work/second.err" &
second=$!
wait_for '[ -n "$(window)" ]' 60 || fail "no window at the second start"
wait_for '[ "$(requests "GET /launcher/Dunmarr/version.json HTTP")" -ge 2 ]' 30 || fail "no second update run"
wait_for '[ "$(requests "GET /launcher/online.php")" -ge 2 ] && [ "$(requests "GET /launcher/launcher_news.php")" -ge 2 ]' 30 ||
  fail "the feeds were not asked for"
sleep 2
shot second-start
[ "$(requests 'GET /launcher/Dunmarr/files/')" = "$files_before" ] || fail "the second start downloaded files"
cmp -s <(status_line second-start) <(status_line ready-en) ||
  fail "the second start does not say what the ready screen says (Up to date — ready to play.)"
# The online count under the wordmark and the news tab, as the feeds preview
# shows the same feeds.
d=$(difference "$shots/second-start.png" "$shots/feeds-en.png" 200 110 360 75)
below "$d" 0.5 || fail "the online count or the news tab differs from the feeds screen's ($d per sample)"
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
runs_before=$(requests 'GET /launcher/Dunmarr/version.json HTTP')
"$wine_run" "$game/DunMarr.exe" 2>"$work/double.err" &
double=$!
wait_for '! kill -0 $double 2>/dev/null' 20 || fail "a second launcher for the same folder kept running"
wait $double || fail "the second launcher ended with status $?"
wait_for '[ "$(topmost)" = "$first_window" ]' 10 || fail "the first launcher's window did not come to the front"
kill "$notepad" 2>/dev/null || true
[ "$(xdotool search --onlyvisible --name '^DUNMARR$' 2>/dev/null | wc -l)" = 1 ] ||
  fail "more than one launcher window"
[ "$(requests 'GET /launcher/Dunmarr/version.json HTTP')" = "$runs_before" ] ||
  fail "the second launcher ran an update"
click 486 164  # the community tab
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
# The same program built as a newer version: its version text, which it shows
# and sends in its user agent, changed in place to one of the same length.
[ "${version:0:1}" != 9 ] || { echo "FAIL: cannot make a version newer than $version"; exit 1; }
new_version=9${version:1}
# Its version resource says so too, as publish-launcher reads it there.
python3 - "$launcher_exe" "$work/new.exe" "$version" "$new_version" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
old, new = (b'\0' + v.encode() + b'\0' for v in sys.argv[3:5])
assert data.count(old) == 1, 'the version text is not in the program once'
data = bytearray(data.replace(old, new))
signature = struct.pack('<I', 0xFEEF04BD)
at = data.find(signature)
assert at > 0 and data.count(signature) == 1, 'no single VS_FIXEDFILEINFO in the program'
major, minor, patch = (int(p) for p in sys.argv[4].split('.'))
for offset in (8, 16):  # file and product version
    data[at + offset:at + offset + 8] = struct.pack('<II', major << 16 | minor, patch << 16)
old_text, new_text = (v.encode('utf-16-le') + b'\0\0' for v in sys.argv[3:5])
open(sys.argv[2], 'wb').write(bytes(data).replace(old_text, new_text))
PY
publish_launcher "$work/new.exe" "$new_version"
records_before=$(requests 'GET /launcher/Dunmarr/launcher.json HTTP')
"$wine_run" "$game/DunMarr.exe" 2>"$work/update.err" &
outdated=$!
wait_for 'cmp -s "$work/new.exe" "$game/DunMarr.exe"' 60 || fail "the executable was not replaced"
# The old launcher's window shows the update; the new one's comes after it ends.
wait_for '! kill -0 $outdated 2>/dev/null' 30 || fail "the old launcher did not end after the update"
wait_for "pgrep -f 'DunMarr\\.exe.*--updated' >/dev/null" 30 || fail "the new launcher was not started with --updated"
wait_for '[ -n "$(window)" ]' 60 || fail "the new launcher shows no window"
wait_for 'grep -q "GET /launcher/online.php.*launcher/$new_version\"" "$work/nginx/logs/access.log"' 30 ||
  fail "no request from the new version ($new_version)"
sleep 2
shot self-updated
d=$(difference "$shots/self-updated.png" "$shots/feeds-en.png")
below "$d" 0.5 || fail "the new launcher's window differs from the feeds screen by $d per sample"
[ "$(entry_value DisplayVersion)" = "$new_version" ] ||
  fail "list of programs: DisplayVersion is '$(entry_value DisplayVersion)' after the update"
[ "$(requests 'GET /launcher/Dunmarr/bin/DunMarr.exe')" = 1 ] || fail "the new launcher was fetched $(requests 'GET /launcher/Dunmarr/bin/DunMarr.exe') times"
[ "$(requests 'GET /launcher/Dunmarr/launcher.json HTTP')" = $((records_before + 1)) ] ||
  fail "the new launcher asked for launcher.json again"
click 731 20
wait_for '[ "$(launcher_processes)" = 0 ]' 20 || fail "the launcher did not close: $(pgrep -af 'DunMarr\.exe')"

step "the next start, from the desktop shortcut, removes the old image"
[ -n "$(ls "$game" | grep '\.old$')" ] || echo "(the old image was already gone)"
publish_launcher "$launcher_exe" "$version"  # nothing newer now
# As a double click on the shortcut does: the shell resolves the link and starts its target.
"$wine_run" start /unix "$desktop/DunMarr.lnk" 2>"$work/next.err"
wait_for '[ -n "$(window)" ]' 60 || fail "no window from the desktop shortcut"
wait_for '[ -z "$(ls "$game" | grep "\.old$")" ]' 30 || fail "the old image stayed: $(ls "$game")"
click 731 20
wait_for '[ "$(launcher_processes)" = 0 ]' 20 || fail "the launcher did not close: $(pgrep -af 'DunMarr\.exe')"

step "uninstall from the list of programs, the game folder too"
command=$(entry_value UninstallString)
[ "$command" = '"C:\Games\DunMarr\DunMarr.exe" --uninstall' ] || fail "UninstallString is '$command'"
"$wine_run" "$game/DunMarr.exe" --uninstall 2>"$work/uninstall.err" &
wait_for '[ -n "$(window)" ]' 60 || fail "no window for the uninstall"
sleep 1.5
shot uninstall
# The question, as the render tool draws it but for the folder's line.
d=$(difference "$shots/uninstall.png" "$refs/uninstall-en.png" 150 130 460 95)
below "$d" 0.5 || fail "the uninstall question differs from its render by $d per sample"
[ -d "$game" ] || fail "the game folder went before the player said anything"
click 170 240  # Also delete the game folder
sleep 0.5
click 530 317  # Uninstall
# The panel then says what went and what stays, and the launcher's file and
# the game folder go once the player closes the window.
wait_for '[ ! -e "$start_menu/DunMarr.lnk" ] && [ -z "$(entry_value DisplayName)" ]' 60 ||
  fail "the uninstall did not remove the shortcut and the entry"
sleep 2
shot uninstalled
[ -e "$game/DunMarr.exe" ] || fail "the launcher's file went before the window closed"
xdotool key --window "$(window)" alt+F4 2>/dev/null
wait_for '[ "$(launcher_processes)" = 0 ]' 60 || fail "the uninstall did not end: $(pgrep -af 'DunMarr\.exe')"
wait_for '[ ! -e "$game" ]' 60 || fail "the game folder stayed: $(ls -A "$game" 2>&1)"
for lnk in "$start_menu/DunMarr.lnk" "$desktop/DunMarr.lnk"; do
  [ ! -e "$lnk" ] || fail "$lnk stayed"
done
[ -z "$(entry_value DisplayName)" ] || fail "the entry in the list of programs stayed"
# The temporary copy that deleted the folder deletes itself once it has ended.
wait_for '[ -z "$(pgrep -f "dunmarr-[0-9]+-[0-9]+\.exe")" ]' 60 || fail "the temporary copy kept running"
leftover=$(find "$users" -name 'dunmarr-*.exe' 2>/dev/null)
[ -z "$leftover" ] || fail "the temporary copy stayed: $leftover"

# What the launchers wrote to standard error (the shell's complaints about
# locales this machine lacks left out: Wine has its own).
for err in "$work"/*.err; do
  text=$(grep -v 'setlocale: LC_ALL' "$err" || true)
  [ -z "$text" ] || printf '%s:\n%s\n' "$(basename "$err")" "$text"
done
echo "screenshots in $shots"
[ "$failed" = 0 ] && echo "launcher under Wine: passed"
exit "$failed"
