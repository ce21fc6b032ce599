#!/usr/bin/env bash
# Signs a Windows program in place with Authenticode (osslsigncode), so that
# SmartScreen and Smart App Control name its publisher instead of blocking an
# unknown program. Then checks the signature.
#   scripts/sign-windows.sh CERT KEY FILE.exe [--timestamp-url URL]
# CERT and KEY: the certificate (chain) and its private key in PEM; or CERT a
# PKCS#12 file (.p12, .pfx) and KEY a file that holds its password (may be
# empty). --timestamp-url: an RFC 3161 time-stamp server, whose stamp keeps
# the signature valid after the certificate expires (needs the network; the
# build machine may have none, so it is not the default).
set -euo pipefail
say() { echo "sign-windows: $*" >&2; }
[ $# -ge 3 ] || { sed -n '5,6p' "$0" | sed 's/^# //' >&2; exit 2; }
cert=$1 key=$2 file=$3
shift 3
timestamp=()
while (($#)); do
  case $1 in
    --timestamp-url) [ $# -ge 2 ] || { say "--timestamp-url needs a value"; exit 2; }
                     timestamp=(-ts "$2"); shift 2 ;;
    *) say "unknown option $1"; exit 2 ;;
  esac
done
for f in "$cert" "$key" "$file"; do [ -f "$f" ] || { say "no file $f"; exit 2; }; done

case $cert in
  *.p12 | *.pfx | *.P12 | *.PFX) credentials=(-pkcs12 "$cert" -readpass "$key") ;;
  *) credentials=(-certs "$cert" -key "$key") ;;
esac
product=$(sed -n 's/^set(DUNMARR_PRODUCT_NAME "\([^"]*\)".*/\1/p' "$(dirname "$0")/../CMakeLists.txt" 2>/dev/null || true)
signed=$file.signed
rm -f "$signed"
# SHA-256 digests; the description is what Windows shows as the program's name.
if ! osslsigncode sign "${credentials[@]}" -h sha256 -n "${product:-DunMarr}" "${timestamp[@]}" \
       -in "$file" -out "$signed" >"$signed.log" 2>&1; then
  cat "$signed.log" >&2
  rm -f "$signed" "$signed.log"
  say "signing $file failed"
  exit 1
fi
rm -f "$signed.log"
mv "$signed" "$file"
# A self-made or company certificate is not in osslsigncode's list of
# authorities: check the signature against the signing chain itself.
chain=$(mktemp)
trap 'rm -f "$chain"' EXIT
case $cert in
  *.p12 | *.pfx | *.P12 | *.PFX)
    openssl pkcs12 -in "$cert" -passin "file:$key" -nokeys -out "$chain" 2>/dev/null ||
      openssl pkcs12 -legacy -in "$cert" -passin "file:$key" -nokeys -out "$chain" ;;
  *) cp "$cert" "$chain" ;;
esac
osslsigncode verify -CAfile "$chain" -in "$file" >/dev/null ||
  { say "the signature of $file does not verify"; exit 1; }
say "signed $file"
