#!/usr/bin/env bash
# Prints deb-src lines (one-line format) for the package sources this machine
# already uses: every enabled "deb" entry of /etc/apt/sources.list,
# sources.list.d/*.list and sources.list.d/*.sources (deb822), with its
# address, suites, components and signing key, as a "deb-src" entry. The
# scripts that fetch Debian's source packages give apt these lines in a
# private configuration, so the system's own sources stay untouched and no
# mirror is named anywhere but in the machine's own configuration.
#   APT_SOURCES_DIR  the apt configuration folder (default /etc/apt; tests)
set -euo pipefail
dir=${APT_SOURCES_DIR:-/etc/apt}

one_line() { # FILE...
  awk '
    { sub(/#.*/, "") }
    $1 == "deb" {
      $1 = "deb-src"
      print
    }' "$@"
}

deb822() { # FILE...
  # Stanzas are separated by blank lines; fields may continue on indented lines.
  awk '
    function flush() {
      if (types ~ /(^|[ \t])deb([ \t]|$)/ && uris != "" && suites != "" && tolower(enabled) != "no") {
        opts = signed != "" ? "[signed-by=" signed "] " : ""
        n = split(uris, u, /[ \t]+/)
        m = split(suites, s, /[ \t]+/)
        for (i = 1; i <= n; i++) for (j = 1; j <= m; j++)
          if (u[i] != "" && s[j] != "") print "deb-src " opts u[i] " " s[j] (components != "" ? " " components : "")
      }
      types = uris = suites = components = signed = enabled = ""
      last = ""
    }
    function trim(x) { gsub(/^[ \t]+|[ \t]+$/, "", x); return x }
    FNR == 1 { flush() }
    /^[ \t]*#/ { next }
    /^[ \t]*$/ { flush(); next }
    /^[ \t]/ { if (last == "uris") uris = uris " " trim($0); next }
    {
      name = tolower(substr($0, 1, index($0, ":") - 1))
      value = trim(substr($0, index($0, ":") + 1))
      last = name
      if (name == "types") types = value
      else if (name == "uris") uris = value
      else if (name == "suites") suites = value
      else if (name == "components") components = value
      else if (name == "signed-by" && value !~ /^-----/) signed = value
      else if (name == "enabled") enabled = value
    }
    END { flush() }' "$@"
}

shopt -s nullglob
lists=()
[ -f "$dir/sources.list" ] && lists+=("$dir/sources.list")
lists+=("$dir"/sources.list.d/*.list)
parts=("$dir"/sources.list.d/*.sources)
{
  ((${#lists[@]})) && one_line "${lists[@]}"
  ((${#parts[@]})) && deb822 "${parts[@]}"
} | awk '!seen[$0]++'
