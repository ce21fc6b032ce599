# shellcheck shell=bash
# Sourced by the project's scripts, tests and benchmarks: the folders, ports
# and apt options several of them need, each computed here once.
#   windows_deps_dir          prints the cache folder of the Windows build's
#                             libraries: DUNMARR_WINDOWS_DEPS (default:
#                             ${XDG_CACHE_HOME:-$HOME/.cache}/dunmarr/mingw)
#   linux_deps_dir            prints the cache folder of the static Linux
#                             launcher's Qt and libcurl: DUNMARR_LINUX_DEPS
#                             (default: ${XDG_CACHE_HOME:-$HOME/.cache}/dunmarr/linux)
#   wine_prefix               prints the project's Wine prefix:
#                             DUNMARR_WINEPREFIX (default:
#                             ${XDG_CACHE_HOME:-$HOME/.cache}/dunmarr/wine)
#   free_port                 prints a TCP port of 127.0.0.1 that nothing uses
#                             at the moment (python3); another program may
#                             still take it before the caller binds it
#   scratch_dir NAME [PARENT] makes and prints a new empty folder
#                             dunmarr-NAME.XXXXXX in PARENT (default: TMPDIR,
#                             else /tmp)
#   start_xvfb FIRST LAST     starts Xvfb (1024x768) on the first free display
#                             number from FIRST to LAST, waits until it
#                             answers, exports DISPLAY and sets xvfb_pid (the
#                             caller stops it); returns 1 when none starts
#   apt_private CACHE         the private apt configuration of the Windows
#                             dependency scripts in CACHE/apt: sets apt_dir to
#                             that folder and apt_opts to the apt-get options
#                             that make apt use it and not the system's
#                             sources, and makes its lists folder
#   apt_private_sources       (re)writes $apt_dir/sources.list: deb-src lines
#                             for the machine's own package sources
#                             (scripts/apt-source-list.sh)
#   configure_preset PRESET [OPTION...]
#                             configures the build of CMakePresets.json's
#                             PRESET (cmake --preset) with the OPTIONs, and
#                             ccache as the compiler launcher where it is
#                             installed

dunmarr_scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

windows_deps_dir() {
  printf '%s\n' "${DUNMARR_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/dunmarr/mingw}"
}

linux_deps_dir() {
  printf '%s\n' "${DUNMARR_LINUX_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/dunmarr/linux}"
}

wine_prefix() {
  printf '%s\n' "${DUNMARR_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/dunmarr/wine}"
}

# The system picks the port: one that no socket is bound to.
free_port() {
  python3 -c 'import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])'
}

scratch_dir() {
  mktemp -d "${2:-${TMPDIR:-/tmp}}/dunmarr-$1.XXXXXX"
}

start_xvfb() {
  local n
  xvfb_pid=""
  for n in $(seq "$1" "$2"); do
    [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$n"
    for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
    xdpyinfo >/dev/null 2>&1 && return 0
    kill "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  done
  return 1
}

# shellcheck disable=SC2034  # apt_dir and apt_opts are the caller's
apt_private() {
  apt_dir=$1/apt
  apt_opts=(-o "Dir::Etc::sourcelist=$apt_dir/sources.list" -o "Dir::Etc::sourceparts=-"
            -o "Dir::State::Lists=$apt_dir/lists" -o "APT::Get::List-Cleanup=0")
  mkdir -p "$apt_dir/lists/partial"
}

apt_private_sources() {
  bash "$dunmarr_scripts/apt-source-list.sh" >"$apt_dir/sources.list"
}

configure_preset() {
  local compiler_launcher=()
  if command -v ccache >/dev/null; then compiler_launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
  cmake --preset "$1" "${compiler_launcher[@]}" "${@:2}"
}
