#!/usr/bin/env bash
# scripts/apt-source-list.sh against a made-up apt folder holding both formats:
# enabled "deb" entries become deb-src lines with their options, suites and
# components; comments, deb-src entries and disabled stanzas are left out.
set -euo pipefail
script=$1
# shellcheck source=../../scripts/lib.sh
. "$(dirname "$script")/lib.sh"
# shellcheck source=machine_apt_uri.sh
. "$(dirname "$0")/machine_apt_uri.sh"
# The addresses are this machine's archive with made-up folders below it.
base=$(machine_apt_uri) || { echo "no apt source on this machine"; exit 77; }
dir=$(scratch_dir apt-sources)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/sources.list.d"
cat >"$dir/sources.list" <<LIST
deb [arch=amd64] $base/a bookworm main contrib # a comment
# deb $base/commented bookworm main
deb-src $base/b bookworm main
LIST
cat >"$dir/sources.list.d/mirror.sources" <<SOURCES
# a comment
Types: deb deb-src
URIs: $base/m1
 $base/m2
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/k.gpg

Types: deb
Enabled: no
URIs: $base/off
Suites: bookworm
Components: main
SOURCES
printf 'Types: deb\nURIs: %s\nSuites: bookworm-security\nComponents: main\n' "$base/c" \
  >"$dir/sources.list.d/security.sources"
cat >"$dir/expected" <<EXPECTED
deb-src [arch=amd64] $base/a bookworm main contrib
deb-src [signed-by=/usr/share/keyrings/k.gpg] $base/m1 bookworm main
deb-src [signed-by=/usr/share/keyrings/k.gpg] $base/m1 bookworm-updates main
deb-src [signed-by=/usr/share/keyrings/k.gpg] $base/m2 bookworm main
deb-src [signed-by=/usr/share/keyrings/k.gpg] $base/m2 bookworm-updates main
deb-src $base/c bookworm-security main
EXPECTED
APT_SOURCES_DIR=$dir bash "$script" >"$dir/actual"
diff -u "$dir/expected" "$dir/actual"
