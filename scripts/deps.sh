#!/usr/bin/env bash
# The one list of what the project needs from Debian, and its installer.
#   deps.sh --check     exit 1 and name what is missing
#   deps.sh --install   install what is missing (root; apt-get)
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git python3
  clang libclang-rt-14-dev            # libFuzzer and sanitizer runtimes
  libgtest-dev googletest              # native tests; googletest's sources build the win32 tests
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  wine wine32:i386                     # runs the win32 tests
  vorbis-tools libvorbis-dev libogg-dev ffmpeg libavcodec-dev sox   # corpus, reference decoder, peers
  libswresample-dev libstb-dev libvorbisidec-dev   # benchmark peers: 16-bit output, stb_vorbis, Tremor
  gnuplot-nox valgrind                 # benchmark chart, instruction counts
  libcli11-dev nlohmann-json3-dev      # the orvelogg program's command line and JSON (header-only)
)

missing() {
  local p out=()
  for p in "${PACKAGES[@]}"; do
    [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" = "install ok installed" ] || out+=("$p")
  done
  printf '%s\n' "${out[@]}"
}

case "${1:---check}" in
  --check)
    m=$(missing)
    if [ -n "$m" ]; then
      echo "missing Debian packages: $(echo $m)" >&2
      echo "install them with: sudo bash scripts/deps.sh --install" >&2
      exit 1
    fi ;;
  --install)
    m=$(missing)
    [ -z "$m" ] && exit 0
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    if grep -q ':i386' <<<"$m"; then
      dpkg --add-architecture i386
      apt-get update -qq
    fi
    # shellcheck disable=SC2086
    apt-get install -y -qq --no-install-recommends $m ;;
  *) echo "usage: deps.sh [--check|--install]" >&2; exit 2 ;;
esac
