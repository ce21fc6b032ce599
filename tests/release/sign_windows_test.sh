#!/usr/bin/env bash
# Authenticode signing of the release (scripts/sign-windows.sh) with a
# throw-away code-signing certificate: a signed program verifies with
# osslsigncode, from PEM and from PKCS#12; a changed byte, or a key that is not
# the certificate's, does not pass. Signs the Windows build's launcher when
# there is one (build-windows/), else a small program made with mingw-w64;
# skips (77) with neither, or without osslsigncode.
# Usage: sign_windows_test.sh SIGN_SCRIPT [WINDOWS_PROGRAM]
set -uo pipefail
sign=$1 program=${2:-}
command -v osslsigncode >/dev/null || { echo "SKIP: no osslsigncode (scripts/setup.sh installs it)"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/dunmarr-sign.XXXXXX")
trap 'rm -rf "$work"' EXIT
if [ -n "$program" ] && [ -f "$program" ]; then
  cp "$program" "$work/program.exe"
elif command -v x86_64-w64-mingw32-gcc >/dev/null; then
  echo "no Windows build of the launcher in build-windows/: signing a small mingw-w64 program instead"
  printf 'int main(void) { return 0; }\n' >"$work/p.c"
  x86_64-w64-mingw32-gcc -O2 -o "$work/program.exe" "$work/p.c" || exit 1
else
  echo "SKIP: no Windows build (scripts/test-windows.sh) and no mingw-w64 to make a program to sign"
  exit 77
fi

failed=0
fail() { echo "FAIL: $*"; failed=1; }
make_certificate() { # NAME
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=DunMarr test publisher $1" \
    -addext "extendedKeyUsage=codeSigning" -keyout "$work/$1.key" -out "$work/$1.crt" 2>/dev/null
}
make_certificate a && make_certificate b || { echo "FAIL: openssl cannot make a certificate"; exit 1; }
openssl pkcs12 -export -in "$work/a.crt" -inkey "$work/a.key" -passout pass:secret \
  -out "$work/a.p12" 2>/dev/null || { echo "FAIL: openssl cannot make a PKCS#12 file"; exit 1; }
printf 'secret' >"$work/a.pass"

unsigned=$(sha256sum <"$work/program.exe")
# name credentials...: signs a copy; prints its path
signed_copy() {
  cp "$work/program.exe" "$work/$1.exe"
  bash "$sign" "$2" "$3" "$work/$1.exe" >"$work/$1.log" 2>&1
}
for form in pem p12; do
  if [ $form = pem ]; then signed_copy $form "$work/a.crt" "$work/a.key"
  else signed_copy $form "$work/a.p12" "$work/a.pass"; fi || { fail "$form: $(cat "$work/$form.log")"; continue; }
  osslsigncode verify -CAfile "$work/a.crt" -in "$work/$form.exe" >"$work/$form.verify" 2>&1 ||
    fail "$form: the signed program does not verify: $(tail -n 5 "$work/$form.verify")"
  [ "$(sha256sum <"$work/$form.exe")" != "$unsigned" ] || fail "$form: the program is unchanged"
  osslsigncode verify -CAfile "$work/b.crt" -in "$work/$form.exe" >/dev/null 2>&1 &&
    fail "$form: verifies against another publisher's certificate"
done

# A byte of the program's code changed after signing.
cp "$work/pem.exe" "$work/changed.exe"
size=$(stat -c %s "$work/changed.exe")
printf '\x5a' | dd of="$work/changed.exe" bs=1 seek=$((size / 3)) conv=notrunc status=none
osslsigncode verify -CAfile "$work/a.crt" -in "$work/changed.exe" >/dev/null 2>&1 &&
  fail "a program changed after signing still verifies"
# The certificate of one publisher with the key of another.
signed_copy mixed "$work/a.crt" "$work/b.key" && fail "signed with a key that is not the certificate's"
cmp -s "$work/mixed.exe" "$work/program.exe" || fail "a failed signing changed the program"

[ "$failed" = 0 ] && echo "sign windows: passed"
exit "$failed"
