#!/usr/bin/env bash
# Runs a Windows program under Wine against a simulated recorder at drive D:.
usage() {
  cat <<'TEXT'
usage: scripts/wine-run.sh [--32] [--aspi] [--control] DISC -- PROGRAM [ARGS...]

  DISC      the simulated disc's data file, put into the recorder at D: (made as a blank
            80-minute CD-R when it does not exist; `velmora sim new` makes other kinds)
  PROGRAM   the Windows program: a file (build/windows-x86_64/cli/velmora.exe), velmora.exe or
            velmora-wscript.exe for the build's own, or a program of the prefix (regsvr32, cmd);
            its exit code is this command's
  ARGS      its arguments; one that names an existing Linux file or folder reaches the program
            as its Z:\... path

  --32            the 32-bit builds (build/windows-i686) instead of the 64-bit ones
                  (build/windows-x86_64), and the SG_IO shim for 32-bit processes beside the
                  64-bit one
  --aspi          the program finds our wnaspi32.dll beside it (PROGRAM is run from a copy in
                  the prefix's velmora-ARCH folder) and Wine loads it (WINEDLLOVERRIDES=wnaspi32=n);
                  sets VELMORA_FORCE_ASPI=1, which the control reads
  --control       registers the build's velmora.dll of that bitness first (the control
                  Velmora.cVelmora, with the regsvr32 of the bitness)

Environment:
  VELMORA_BUILD        the Linux build folder holding the Windows builds (default: build)
  VELMORA_WINE_PREFIX  the Wine prefix, made on first use (default: $VELMORA_BUILD/wine-vbs/prefix);
                       one prefix serves one run at a time; Wine's own output goes to PREFIX.log
  VELMORA_WINE_BITS    32 or 64, as --32 does;  VELMORA_FORCE_ASPI=1, as --aspi does

The Windows builds and the simulator's SG_IO shim are built when missing
(cmake --build build rebuilds them after a change).
TEXT
}
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bits=${VELMORA_WINE_BITS:-64}
register=""
while [ $# -gt 0 ]; do
  case $1 in
    --32) bits=32; shift ;;
    --aspi) export VELMORA_FORCE_ASPI=1; shift ;;
    --control) register=1; shift ;;
    -h|--help) usage; exit 0 ;;
    -*) echo "wine-run.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -ge 3 ] && [ "$2" = "--" ] || { usage >&2; exit 2; }
disc=$(realpath -m "$1") program=$3
shift 3
case $bits in
  64) arch=x86_64 regsvr32=regsvr32 ;;
  32) arch=i686 regsvr32='C:\windows\syswow64\regsvr32.exe' ;;
  *) echo "wine-run.sh: VELMORA_WINE_BITS is 32 or 64, not $bits" >&2; exit 2 ;;
esac

build=$(realpath -m "${VELMORA_BUILD:-$root/build}")
win=$build/windows-$arch
aspi_dll=$win/aspi/wnaspi32.dll
velmora=$build/cli/velmora
shim=$build/sim/libvelmora_sgio_shim.so
# Wine runs a 32-bit program in a 32-bit Linux process, which needs the shim built for it.
shim32=$build/linux-i386/sim/libvelmora_sgio_shim.so
needed=("$win/cli/velmora.exe" "$win/com/velmora.dll" "$win/tools/script_host/velmora-wscript.exe" "$aspi_dll"
        "$velmora" "$shim")
targets=(velmora velmora_sgio_shim "velmora_windows_$arch")
[ "$bits" = 64 ] || { needed+=("$shim32"); targets+=(velmora_shim_i386); }
for file in "${needed[@]}"; do
  if [ ! -f "$file" ]; then
    echo "wine-run.sh: building (missing: $file)" >&2
    cmake -S "$root" -B "$build" -DVELMORA_WINDOWS_BUILDS=ON >/dev/null
    cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target "${targets[@]}" >&2
    break
  fi
done
for file in "${needed[@]}"; do
  [ -f "$file" ] || { echo "wine-run.sh: the build made no $file (are mingw-w64 and g++-multilib installed? scripts/setup.sh installs them)" >&2; exit 2; }
done
case $program in
  velmora.exe) [ -e "$program" ] || program=$win/cli/velmora.exe ;;
  velmora-wscript.exe) [ -e "$program" ] || program=$win/tools/script_host/velmora-wscript.exe ;;
esac

. "$root/scripts/wine-prefix.sh"
wine_prefix "$(realpath -m "${VELMORA_WINE_PREFIX:-$build/wine-vbs/prefix}")"
if [ ! -e "$disc" ]; then
  "$velmora" sim new "$disc" --minutes 80 >/dev/null
  echo "wine-run.sh: made $disc, a blank CD-R" >&2
fi

# With ASPI the program and the provider library in one folder: a program looks for a DLL in
# its own folder first.
if [ -n "${VELMORA_FORCE_ASPI:-}" ]; then
  export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;wnaspi32=n"
  if [ -f "$program" ]; then
    bin=$WINEPREFIX/velmora-$arch
    mkdir -p "$bin"
    cp "$program" "$aspi_dll" "$bin/"
    program=$bin/$(basename "$program")
  fi
fi

args=()
for a in "$@"; do
  if [ -e "$a" ]; then args+=("$(windows_path "$a")"); else args+=("$a"); fi
done

trap wine_stop EXIT
wine_start "$shim" "$disc" "$shim32"
if [ -n "$register" ]; then
  # The registration names the DLL where it stands, so a rebuilt control is the one that runs.
  control_dll=$win/com/velmora.dll
  wine "$regsvr32" /s "$(windows_path "$control_dll")" >>"$WINE_LOG" 2>&1 ||
    { echo "wine-run.sh: $regsvr32 could not register $control_dll (Wine's output is in $WINE_LOG)" >&2; exit 2; }
fi
set +e
wine "$program" "${args[@]}"
status=$?
set -e
exit "$status"
