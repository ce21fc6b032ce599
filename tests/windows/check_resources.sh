#!/usr/bin/env bash
# Checks the Windows resources of a program: an icon group with every size
# from 16 to 256 pixels, the version record and the application manifest.
# Usage: check_resources.sh PROGRAM.exe VERSION PRODUCT_NAME
set -euo pipefail
exe=$1 version=$2 product=$3
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# Icon group (type 14): one entry per size, 256 written as 0.
sizes=$(wrestool -l --type=14 "$exe" >/dev/null && wrestool -x --raw --type=14 "$exe" |
        od -An -v -tu1 | tr -s ' \n' ' ' | awk '{ n = $5 + 256 * $6; for (i = 0; i < n; i++) printf "%d ", $(7 + 14 * i) }')
[ "$sizes" = "16 24 32 48 64 128 0 " ] || fail "icon sizes: $sizes"

# Version record (type 16): UTF-16 strings; read them as text.
record=$(wrestool -x --raw --type=16 "$exe" | iconv -f UTF-16LE -t UTF-8 -c | tr '\0' '\n')
# The value of a key: the next line that is not empty.
value() { awk -v key="$1" 'found && NF { print; exit } $0 ~ key "$" { found = 1 }' <<<"$record"; }
[ "$(value ProductName)" = "$product Launcher" ] || fail "product name is \"$(value ProductName)\""
[ "$(value ProductVersion)" = "$version" ] || fail "product version is not $version"
[ "$(value FileVersion)" = "$version" ] || fail "file version is not $version"

# Application manifest (type 24, id 1).
manifest=$(wrestool -x --raw --type=24 --name=1 "$exe")
for want in 'level="asInvoker"' '>PerMonitorV2<' '<longPathAware[^>]*>true<' '<activeCodePage[^>]*>UTF-8<'; do
  grep -q "$want" <<<"$manifest" || fail "manifest lacks $want"
done

[ $failed -eq 0 ] && echo "resources of $(basename "$exe"): icon group, version $version, manifest"
exit $failed
