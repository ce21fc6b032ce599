# Sourced by the apt tests: prints the first archive address of this machine's
# own apt configuration (APT_ETC, default /etc/apt), so that the tests' made-up
# source files name no archive of their own. Returns 1 when there is none.
machine_apt_uri() {
  local etc=${APT_ETC:-/etc/apt} uri
  uri=$(cat "$etc"/sources.list "$etc"/sources.list.d/*.list "$etc"/sources.list.d/*.sources 2>/dev/null |
    grep -oE '^[[:space:]]*(deb(-src)?([[:space:]]+\[[^]]*\])?|URIs:)[[:space:]]+[a-z+]+://[^[:space:]]+' |
    grep -oE '[a-z+]+://[^[:space:]]+' | head -n1) || true
  [ -n "$uri" ] || return 1
  printf '%s\n' "${uri%/}"
}
