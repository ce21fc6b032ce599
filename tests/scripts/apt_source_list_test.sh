#!/usr/bin/env bash
# scripts/apt-source-list.sh against a made-up apt folder holding both formats:
# enabled "deb" entries become deb-src lines with their options, suites and
# components; comments, deb-src entries and disabled stanzas are left out.
set -euo pipefail
script=$1
# shellcheck source=../../scripts/lib.sh
. "$(dirname "$script")/lib.sh"
dir=$(scratch_dir apt-sources)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/sources.list.d"
cat >"$dir/sources.list" <<'LIST'
deb [arch=amd64] http://a.example/debian bookworm main contrib # a comment
# deb http://commented.example/debian bookworm main
deb-src http://b.example/debian bookworm main
LIST
cat >"$dir/sources.list.d/mirror.sources" <<'SOURCES'
# a comment
Types: deb deb-src
URIs: http://m1.example/debian
 http://m2.example/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/k.gpg

Types: deb
Enabled: no
URIs: http://off.example/debian
Suites: bookworm
Components: main
SOURCES
printf 'Types: deb\nURIs: http://c.example/debian-security\nSuites: bookworm-security\nComponents: main\n' \
  >"$dir/sources.list.d/security.sources"
cat >"$dir/expected" <<'EXPECTED'
deb-src [arch=amd64] http://a.example/debian bookworm main contrib
deb-src [signed-by=/usr/share/keyrings/k.gpg] http://m1.example/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/k.gpg] http://m1.example/debian bookworm-updates main
deb-src [signed-by=/usr/share/keyrings/k.gpg] http://m2.example/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/k.gpg] http://m2.example/debian bookworm-updates main
deb-src http://c.example/debian-security bookworm-security main
EXPECTED
APT_SOURCES_DIR=$dir bash "$script" >"$dir/actual"
diff -u "$dir/expected" "$dir/actual"
