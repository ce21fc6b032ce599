#!/usr/bin/env bash
# Builds an operator's release: the launchers and tools with the operator's
# service address and keys built in, in one folder.
#   scripts/release.sh --service-url URL --trusted-key HEX [--trusted-key HEX]...
#                      [--community-url URL] [--authenticode CERT KEY]
#                      [--timestamp-url URL] [--out DIR]
# writes to DIR (default dist/):
#   DunMarr.exe         the Windows launcher (static Qt, only the system's DLLs)
#   dunmarr-launcher    the Linux launcher, one executable (scripts/linux-qt.sh)
#   dunmarr-cli.exe     the operator's tool for Windows
#   dunmarr-cli         the operator's tool for Linux
#   SHA256SUMS          their SHA-256, as sha256sum -c reads them
# and prints the dunmarr-cli publish-launcher commands that publish the two
# launchers. A release needs at least one trusted key (the public half of the
# key that signs the manifests and launcher.json, 64 hexadecimal digits): a
# launcher without one updates nothing it cannot check.
# --authenticode signs both Windows programs (scripts/sign-windows.sh: CERT and
# KEY in PEM, or CERT a PKCS#12 file and KEY the file holding its password),
# with an RFC 3161 time stamp from --timestamp-url when given; the sums and the
# publish commands are then those of the signed files.
# The first run builds the caches: Windows libraries and Qt (about 70
# minutes), the Linux static Qt (about 90 minutes); with them, a few minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
started=$SECONDS
# shellcheck source=lib.sh
. scripts/lib.sh

say() { echo "release: $*" >&2; }
usage() {
  sed -n '3,6p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

service_url="" community_url="" out=dist cert="" key="" timestamp_url=""
keys=()
# values N OPTION ARGS...: OPTION must be followed by N values.
values() { (($# - 2 >= $1)) || { say "$2 needs $1 value(s)"; usage; }; }
while (($#)); do
  case $1 in
    --service-url) values 1 "$@"; service_url=$2; shift 2 ;;
    --trusted-key) values 1 "$@"; keys+=("$2"); shift 2 ;;
    --community-url) values 1 "$@"; community_url=$2; shift 2 ;;
    --authenticode) values 2 "$@"; cert=$2; key=$3; shift 3 ;;
    --timestamp-url) values 1 "$@"; timestamp_url=$2; shift 2 ;;
    --out) values 1 "$@"; out=$2; shift 2 ;;
    -h | --help) usage ;;
    *) say "unknown option $1"; usage ;;
  esac
done

[ -n "$service_url" ] || { say "no --service-url: the address of the update service"; exit 2; }
case $service_url in
  https://* | http://*) ;;
  *) say "--service-url $service_url: not an http or https address"; exit 2 ;;
esac
((${#keys[@]})) || {
  say "no --trusted-key: a release trusts at least one publisher key (64 hexadecimal digits," \
      "the public half of the signing key: see the README), or its launchers cannot check an update"
  exit 2
}
for k in "${keys[@]}"; do
  [[ $k =~ ^[0-9a-fA-F]{64}$ ]] || { say "--trusted-key $k: not 64 hexadecimal digits"; exit 2; }
done
if [ -n "$cert" ]; then
  [ -f "$cert" ] && [ -f "$key" ] || { say "--authenticode: no file $cert or $key"; exit 2; }
  command -v osslsigncode >/dev/null || { say "no osslsigncode (scripts/setup.sh installs it)"; exit 2; }
fi
mkdir -p "$out"
out=$(cd "$out" && pwd)

step_started=$SECONDS
step() { say "$1 ($((SECONDS - started)) s so far)"; step_started=$SECONDS; }

# The operator's settings, the same for both systems; no tests in a release.
settings=(
  -DCMAKE_BUILD_TYPE=Release -DDUNMARR_TESTS=OFF
  -DDUNMARR_SERVICE_URL="$service_url"
  -DDUNMARR_TRUSTED_KEYS="$(IFS=,; echo "${keys[*]}")"
)
[ -z "$community_url" ] || settings+=(-DDUNMARR_COMMUNITY_URL="$community_url")
jobs=${DUNMARR_RELEASE_JOBS:-$(nproc)}

step "the libraries and the Qt builds (cached after the first release)"
bash scripts/windows-deps.sh
bash scripts/windows-qt.sh
bash scripts/linux-deps.sh
bash scripts/linux-qt.sh

step "Windows: DunMarr.exe and dunmarr-cli.exe"
configure_preset windows-cross-window -B build-dist-windows "${settings[@]}" \
  -DDUNMARR_WINDOWS_QT="$(windows_deps_dir)/qt6" >/dev/null
cmake --build build-dist-windows -j "$jobs" --target dunmarr-launcher dunmarr-cli

step "Linux: dunmarr-launcher and dunmarr-cli (static)"
configure_preset linux-static -B build-dist-linux "${settings[@]}" >/dev/null
cmake --build build-dist-linux -j "$jobs" --target dunmarr-launcher dunmarr-cli

step "collecting into $out"
rm -f "$out"/{DunMarr.exe,dunmarr-cli.exe,dunmarr-launcher,dunmarr-cli,SHA256SUMS}
cp build-dist-windows/dunmarr-launcher.exe "$out/DunMarr.exe"
cp build-dist-windows/dunmarr-cli.exe "$out/dunmarr-cli.exe"
cp build-dist-linux/src/app/dunmarr-launcher "$out/dunmarr-launcher"
cp build-dist-linux/tools/dunmarr-cli "$out/dunmarr-cli"
if [ -n "$cert" ]; then
  step "signing the Windows programs (Authenticode)"
  for exe in DunMarr.exe dunmarr-cli.exe; do
    bash scripts/sign-windows.sh "$cert" "$key" "$out/$exe" ${timestamp_url:+--timestamp-url "$timestamp_url"}
  done
fi
(cd "$out" && sha256sum DunMarr.exe dunmarr-launcher dunmarr-cli.exe dunmarr-cli >SHA256SUMS)

version=$(sed -n 's/^project(DunMarrLauncher VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
elapsed=$((SECONDS - started))
cat <<EOF
release: done in $((elapsed / 60)) min $((elapsed % 60)) s: $out
$(cd "$out" && ls -l DunMarr.exe dunmarr-launcher dunmarr-cli.exe dunmarr-cli | awk '{printf "  %-18s %6.1f MB\n", $9, $5 / 1e6}')
$( [ -n "$cert" ] && echo "  (the Windows programs are signed)" || echo "  (the Windows programs are not signed: see --authenticode)")

To publish launcher $version: copy DunMarr.exe and dunmarr-launcher to bin/$version/
beside launcher.json on the service, then (with the signing key whose public
half is a --trusted-key):

  $out/dunmarr-cli publish-launcher $out/dunmarr-launcher www/launcher/Dunmarr/launcher.json \\
      --version $version --platform linux-x64 --base-url bin/$version --sign KEY.pem --expires 30d
  $out/dunmarr-cli publish-launcher $out/DunMarr.exe www/launcher/Dunmarr/launcher.json \\
      --version $version --platform windows-x64 --base-url bin/$version --sign KEY.pem --expires 30d

and upload launcher.json last.
EOF
