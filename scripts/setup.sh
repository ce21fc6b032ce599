#!/usr/bin/env bash
# Installs the Debian 12 packages the launcher needs to build, run and test.
# Only missing packages are installed; safe to run again.
set -euo pipefail

packages=(
  # toolchain
  cmake ninja-build g++ pkg-config git
  # window
  qt6-base-dev qt6-declarative-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
  qt6-translations-l10n  # Qt's own texts (the folder picker) in French and Polish
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtqml-workerscript
  qml6-module-qtquick-shapes
  libgl-dev fonts-inter
  # engine
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev rapidjson-dev libboost-url1.81-dev
  # peer-to-peer: libtorrent-rasterbar is built from Debian's source against
  # this Boost (scripts/libtorrent.sh: Debian's libtorrent-rasterbar-dev needs
  # Boost 1.74, whose packages conflict with 1.81's); a tracker, and another
  # client that seeds the published torrents
  libboost-system1.81-dev opentracker transmission-cli
  # tests and the local update service
  libgtest-dev libgmock-dev libcpp-httplib-dev nginx-light curl openssl xxd
  # readers that check the shortcuts the installer writes (lnkinfo, desktop-file-validate)
  liblnk-utils desktop-file-utils
  locales  # locale sources: a test builds a decimal-comma locale with localedef
  # fuzzing: clang with libFuzzer and the sanitizers' runtimes (clang 16: 14
  # cannot compile the standard library's ranges that the engine uses), and
  # llvm-symbolizer, through which the sanitizers name the files they report
  clang-16 libclang-rt-16-dev llvm-16
  # benchmarks
  strace time bc eatmydata aria2
  zsync casync  # beside the chunk maps (bench/chunks_bench.sh)
  # the Windows build: cross compiler (posix threads), Wine to run its tests,
  # wrestool to read its resources, Debian's source packages for the libraries
  # Debian has no mingw build of (scripts/windows-deps.sh), the Unicode data
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix make dpkg-dev xz-utils
  wine wine64 icoutils unicode-data python3
  # the Windows launcher's Qt (scripts/windows-qt.sh): qsb, the host tool that
  # compiles Qt Quick's shaders, and patch
  qt6-shadertools-dev patch
  # the Windows launcher under Wine: a virtual display, clicks and keys,
  # screenshots (xwd, netpbm), xdpyinfo to wait for the display
  xvfb xdotool x11-apps netpbm x11-utils
  # the single-file Linux launcher (scripts/linux-qt.sh, scripts/linux-deps.sh):
  # the headers of the system libraries its static Qt's xcb platform uses,
  # zlib's static library
  libx11-xcb-dev libxcb-icccm4-dev libxcb-image0-dev libxcb-keysyms1-dev
  libxcb-render-util0-dev libxcb-randr0-dev libxcb-render0-dev libxcb-shape0-dev
  libxcb-shm0-dev libxcb-sync-dev libxcb-xfixes0-dev libxcb-xkb-dev libxcb-xinput-dev
  libxcb-util-dev libxcb-cursor-dev libxkbcommon-dev libxkbcommon-x11-dev
  libfontconfig-dev libfreetype-dev zlib1g-dev
  # Authenticode signatures of the Windows release (scripts/sign-windows.sh)
  osslsigncode
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}" >&2
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  # Packages must not start their system services (nginx would take port 80 for
  # its default site; the project runs its own nginx on loopback): a
  # policy-rc.d that refuses every start is in place while they install, and
  # any policy-rc.d that was there before comes back afterwards.
  policy=/usr/sbin/policy-rc.d
  saved=""
  if [ -e "$policy" ]; then saved=$(mktemp) && $sudo cp -p "$policy" "$saved"; fi
  restore_policy() {
    if [ -n "$saved" ]; then $sudo mv "$saved" "$policy"; else $sudo rm -f "$policy"; fi
  }
  trap restore_policy EXIT
  printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
  $sudo chmod 755 "$policy"
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  restore_policy
  trap - EXIT
  # Under systemd the unit is still enabled for the next boot: keep it off.
  if [[ " ${missing[*]} " == *" nginx-light "* ]] && [ -d /run/systemd/system ]; then
    $sudo systemctl disable --now nginx.service >/dev/null 2>&1 || true
  fi
fi
