#!/usr/bin/env bash
# scripts/release.sh refuses, before it builds or writes anything, a release
# that its launchers could not update safely or that names no service: each
# case exits with status 2, says why, and leaves no output folder.
# Usage: release_arguments_test.sh RELEASE_SCRIPT
set -uo pipefail
release=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/dunmarr-release-args.XXXXXX")
trap 'rm -rf "$work"' EXIT
key=$(printf 'a%.0s' $(seq 64))
failed=0
# expected message | arguments (after --out)
while IFS='|' read -r expected args; do
  out=$work/dist
  # shellcheck disable=SC2086  # the table's arguments are words
  message=$(bash "$release" --out "$out" $args 2>&1 >/dev/null)
  status=$?
  if [ "$status" != 2 ] || [[ $message != *"$expected"* ]] || [ -e "$out" ]; then
    echo "FAIL: release.sh $args: status $status, output folder $( [ -e "$out" ] && echo made || echo absent): $message"
    failed=1
  fi
done <<EOF_CASES
no --trusted-key|--service-url https://updates.example
no --trusted-key|--service-url https://updates.example --community-url https://chat.example
not 64 hexadecimal digits|--service-url https://updates.example --trusted-key ${key}0
not 64 hexadecimal digits|--service-url https://updates.example --trusted-key $key --trusted-key xyz
no --service-url|--trusted-key $key
not an http or https address|--service-url ftp://updates.example --trusted-key $key
needs 2 value(s)|--service-url https://updates.example --trusted-key $key --authenticode cert.pem
no file|--service-url https://updates.example --trusted-key $key --authenticode $work/none.pem $work/none.key
unknown option|--service-url https://updates.example --trusted-key $key --sign key.pem
EOF_CASES
[ "$failed" = 0 ] && echo "release arguments: passed"
exit "$failed"
