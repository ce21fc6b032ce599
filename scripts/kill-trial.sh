#!/usr/bin/env bash
# Crash trial: dunmarr-cli sync of a few hundred MB from nginx on loopback,
# killed with SIGKILL at random moments, then one normal run. After every kill
# it counts finished game files whose content is not the published one and
# state files that cannot be read; both counts must stay 0. Then the same for
# the two ways of mending a damaged file, chunk updates (the manifest's chunk
# maps, as publish writes them) and block repairs (a manifest of the same
# files with block maps): every file damaged in eight places, the mending
# syncs killed KILLS times, and after every kill the files that the state
# vouches for (their size and time as recorded) must have the published content.
#   scripts/kill-trial.sh [KILLS] [MB]   (default 50 kills, 300 MB in 12 files)
# Needs the build (build/tools/dunmarr-cli), nginx and python3.
set -euo pipefail
cd "$(dirname "$0")/.."
kills=${1:-50}
mb=${2:-300}
cli=$PWD/build/tools/dunmarr-cli
[ -x "$cli" ] || { echo "build first: cmake --build build" >&2; exit 1; }
# shellcheck source=lib.sh
. scripts/lib.sh
work=$(scratch_dir kill-trial)
port=$(free_port)
# shellcheck source=nginx-site.sh
. scripts/nginx-site.sh
trap 'nginx_stop "$work/nginx"; rm -rf "$work"' EXIT

# The published game: 12 files of MB/12 each, in two folders.
files=$work/www/game/files
mkdir -p "$files/Data/enUS"
for i in $(seq 1 12); do
  dir=$files/Data; [ $((i % 3)) -eq 0 ] && dir=$files/Data/enUS
  head -c $((mb * 1048576 / 12)) /dev/urandom >"$dir/part-$i.MPQ"
done
"$cli" publish "$files" "$work/www/game/version.json" --version trial --base-url files >/dev/null
"$cli" publish "$files" "$work/www/game/blocks.json" --version trial --base-url files \
  --block-size 1048576 >/dev/null
# A pace at which one run takes a few seconds, so that kills land everywhere.
nginx_start "$work/nginx" "$work/www" "$port" "limit_rate 150m;"
url="http://127.0.0.1:$port/game/version.json"
game=$work/game
mkdir -p "$game"

# Prints "<corrupted files> <unreadable state files>" for the folder. With
# MODE=download a corrupted file is any finished file that is wrong; with
# MODE=repair, one that the state records with its present size and time. A
# file is hashed once; it is hashed again only when its size or time changed
# (work/seen.json remembers what was verified).
inspect() {
  python3 - "$work/www/game/version.json" "$game" "$work/seen.json" "${MODE:-download}" <<'PY'
import hashlib, json, os, sys
manifest = json.load(open(sys.argv[1]))
game, seen_file, mode = sys.argv[2], sys.argv[3], sys.argv[4]
seen = json.load(open(seen_file)) if os.path.exists(seen_file) else {}
state_file = os.path.join(game, ".launcher-state.json")
try:
    records = json.load(open(state_file, encoding="utf-8")).get("files", {})
except (OSError, ValueError, AttributeError):
    records = {}
corrupted = 0
for entry in manifest["files"]:
    path = os.path.join(game, *entry["path"].split("/"))
    if not os.path.exists(path):
        continue  # not finished yet (its .part may exist)
    st = os.stat(path)
    record = records.get(entry["path"])
    if mode == "repair" and not (record and record["size"] == st.st_size
                                 and record["modified"] == st.st_mtime_ns):
        continue  # not vouched for: the next run checks it again
    key = [st.st_size, st.st_mtime_ns, st.st_ino]
    if seen.get(path) == key:
        continue
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    if st.st_size != entry["size"] or h.hexdigest() != entry["hash"].lower():
        corrupted += 1
    else:
        seen[path] = key
json.dump(seen, open(seen_file, "w"))
unreadable = 0
state = os.path.join(game, ".launcher-state.json")
if os.path.exists(state):
    try:
        doc = json.load(open(state, encoding="utf-8"))
        if not isinstance(doc, dict):
            unreadable = 1
    except ValueError:
        unreadable = 1
print(corrupted, unreadable)
PY
}

corrupted=0
unreadable=0
for k in $(seq 1 "$kills"); do
  # Start again from an empty folder now and then, so that early moments
  # (first save, first files) are hit as often as late ones.
  if [ $((k % 10)) -eq 1 ]; then rm -rf "$game" && mkdir -p "$game"; fi
  "$cli" sync "$url" "$game" >/dev/null 2>&1 &
  pid=$!
  sleep "$(python3 -c 'import random; print(round(random.uniform(0.02, 2.0), 3))')"
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  read -r c u < <(inspect)
  corrupted=$((corrupted + c))
  unreadable=$((unreadable + u))
done

"$cli" sync "$url" "$game" >/dev/null
read -r c u < <(inspect)
corrupted=$((corrupted + c))
unreadable=$((unreadable + u))
missing=$(python3 -c 'import json,os,sys; m=json.load(open(sys.argv[1])); print(sum(not os.path.exists(os.path.join(sys.argv[2], *e["path"].split("/"))) for e in m["files"]))' "$work/www/game/version.json" "$game")

echo "kills: $kills, data: $mb MB"
echo "corrupted finished files: $corrupted"
echo "unreadable state files: $unreadable"
echo "files missing after the normal run: $missing"

# Block repairs: every file damaged in eight places (its 1 MiB blocks are
# repaired in place, a few seconds of transfer in all at this pace), the
# syncs killed at random moments.
damage() {
  python3 - "$work/www/game/version.json" "$game" <<'PY'
import json, os, random, sys
for entry in json.load(open(sys.argv[1]))["files"]:
    path = os.path.join(sys.argv[2], *entry["path"].split("/"))
    with open(path, "r+b") as f:
        for _ in range(8):
            f.seek(random.randrange(entry["size"]))
            byte = f.read(1)
            f.seek(-1, 1)
            f.write(bytes([byte[0] ^ 0xFF]))
PY
}
repair_corrupted=0
repair_unreadable=0
for manifest in version blocks; do
  rm -f "$work/seen.json"
  mend_url="http://127.0.0.1:$port/game/$manifest.json"
  "$cli" sync "$mend_url" "$game" >/dev/null
  for k in $(seq 1 "$kills"); do
    if [ $((k % 10)) -eq 1 ]; then damage; fi
    "$cli" sync "$mend_url" "$game" >/dev/null 2>&1 &
    pid=$!
    sleep "$(python3 -c 'import random; print(round(random.uniform(0.02, 1.0), 3))')"
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    read -r c u < <(MODE=repair inspect)
    repair_corrupted=$((repair_corrupted + c))
    repair_unreadable=$((repair_unreadable + u))
  done
  "$cli" sync "$mend_url" "$game" 2>"$work/repair.log" >/dev/null
  rm -f "$work/seen.json"
  read -r c u < <(inspect)  # now every file must be right
  repair_corrupted=$((repair_corrupted + c))
  repair_unreadable=$((repair_unreadable + u))
  if grep -q "downloaded whole" "$work/repair.log"; then cat "$work/repair.log"; fi
done
echo "chunk updates and repairs: $kills kills each; files vouched for but wrong: $repair_corrupted;" \
  "unreadable state files: $repair_unreadable"
[ "$corrupted" -eq 0 ] && [ "$unreadable" -eq 0 ] && [ "$missing" -eq 0 ] &&
  [ "$repair_corrupted" -eq 0 ] && [ "$repair_unreadable" -eq 0 ]
