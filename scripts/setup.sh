#!/usr/bin/env bash
# Installs the Debian packages that are missing, then configures and builds.
#   scripts/setup.sh [BUILD_DIR] [extra cmake args]          everything: the tests, the Windows builds
#                                                              and their Wine tests, the QEMU guest
#   scripts/setup.sh --demo [BUILD_DIR] [extra cmake args]   only the velmora tool (with its simulated
#                                                              recorder) and what the demo runs
# The build uses CMAKE_BUILD_PARALLEL_LEVEL jobs, or one per core.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
demo=""
if [ "${1:-}" = "--demo" ]; then demo=1; shift; fi
build=${1:-$root/build}
shift || true
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

# The velmora tool and its simulated recorder; bsdtar shows the demo's disc.
demo_packages=(cmake g++ make nlohmann-json3-dev libcli11-dev libarchive-tools)
# The test suite and the benchmarks: the ISO reader library, the peer tools.
test_packages=(pkg-config libgtest-dev libarchive-dev xorriso genisoimage p7zip-full cdrskin python3
               wodim cdrdao sg3-utils)
# The Windows builds (mingw-w64, 64- and 32-bit; widl for the type library) and their tests under Wine:
# wine32:i386 runs the 32-bit programs, in 32-bit Linux processes, so the SG_IO shim is built for
# them as well (g++-multilib).
windows_packages=(mingw-w64 g++-mingw-w64-x86-64 g++-mingw-w64-i686 mingw-w64-tools wine wine64 wine32:i386
                  g++-multilib)
# The QEMU guest test boots Debian's kernel with busybox; what these recommend (firmware, a GUI) it does not need.
guest_packages=(qemu-system-x86 linux-image-amd64 busybox-static)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
updated=""
# install [apt-get options] -- PACKAGE...: installs those of the packages that are missing.
install() {
  local options=()
  while [ "$1" != "--" ]; do options+=("$1"); shift; done
  shift
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "installing: ${missing[*]}"
  [ -n "$updated" ] || { $sudo apt-get update -qq; updated=1; }
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${options[@]}" "${missing[@]}" >/dev/null
}

if [ -n "$demo" ]; then
  install --no-install-recommends -- "${demo_packages[@]}"
  # The options are given both ways each time, so one build folder serves the demo and the tests.
  cmake -S "$root" -B "$build" -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF -DVELMORA_WINDOWS_BUILDS=OFF "$@" >/dev/null
  cmake --build "$build" -j "$jobs" --target velmora
  exit 0
fi

install -- "${demo_packages[@]}" "${test_packages[@]}"
# wine32 is a package of the i386 architecture: Debian offers it only once dpkg takes that architecture.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
  updated=""
fi
install --no-install-recommends -- "${windows_packages[@]}"
install --no-install-recommends -- "${guest_packages[@]}"

cmake -S "$root" -B "$build" -DVELMORA_TESTS=ON -DVELMORA_BENCH=ON -DVELMORA_WINDOWS_BUILDS=ON "$@" >/dev/null
cmake --build "$build" -j "$jobs"
