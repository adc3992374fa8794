#!/usr/bin/env bash
# Runs a VBScript file under Wine against a simulated recorder at drive D:, with the control
# (velmora.dll) registered and our script host velmora-wscript.exe serving WScript.
usage() {
  cat <<'TEXT'
usage: scripts/wine-vbs.sh [--32] [--aspi] DISC SCRIPT.vbs [ARGS...]

  DISC      the simulated disc's data file, put into the recorder at D: (made as a blank
            80-minute CD-R when it does not exist; `velmora sim new` makes other kinds)
  SCRIPT    the script, run by velmora-wscript.exe; its exit code is this command's
  ARGS      the script's arguments; one that names an existing Linux file or folder reaches
            the script as its Z:\... path

  --32      the 32-bit builds (build/windows-i686) instead of the 64-bit ones (build/windows-x86_64)
  --aspi    the control talks to the drive through ASPI (our wnaspi32.dll, put beside the
            script host and loaded with WINEDLLOVERRIDES=wnaspi32=n) instead of SCSI
            pass-through: sets VELMORA_FORCE_ASPI=1, which the control reads

Environment:
  VELMORA_BUILD        the Linux build folder holding the Windows builds (default: build)
  VELMORA_WINE_PREFIX  the Wine prefix, made on first use (default: $VELMORA_BUILD/wine-vbs/prefix);
                       one prefix serves one run at a time
  VELMORA_WINE_BITS    32 or 64, as --32 does;  VELMORA_FORCE_ASPI=1, as --aspi does

The Windows builds and the simulator's SG_IO shim are built when missing
(cmake --build build rebuilds them after a change).
TEXT
}
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bits=${VELMORA_WINE_BITS:-64}
while [ $# -gt 0 ]; do
  case $1 in
    --32) bits=32; shift ;;
    --aspi) export VELMORA_FORCE_ASPI=1; shift ;;
    -h|--help) usage; exit 0 ;;
    --) shift; break ;;
    -*) echo "wine-vbs.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -ge 2 ] || { usage >&2; exit 2; }
disc=$(realpath -m "$1") script=$2
shift 2
[ -f "$script" ] || { echo "wine-vbs.sh: no script $script" >&2; exit 2; }
case $bits in
  64) arch=x86_64 regsvr32=regsvr32 ;;
  32) arch=i686 regsvr32='C:\windows\syswow64\regsvr32.exe' ;;
  *) echo "wine-vbs.sh: VELMORA_WINE_BITS is 32 or 64, not $bits" >&2; exit 2 ;;
esac

build=$(realpath -m "${VELMORA_BUILD:-$root/build}")
win=$build/windows-$arch
host_exe=$win/tools/script_host/velmora-wscript.exe
control_dll=$win/com/velmora.dll
aspi_dll=$win/aspi/wnaspi32.dll
velmora=$build/cli/velmora
shim=$build/sim/libvelmora_sgio_shim.so
# Wine runs a 32-bit program in a 32-bit Linux process, which needs the shim built for it.
shim32=$build/linux-i386/sim/libvelmora_sgio_shim.so
needed=("$host_exe" "$control_dll" "$velmora" "$shim")
targets=(velmora velmora_sgio_shim "velmora_windows_$arch")
[ -z "${VELMORA_FORCE_ASPI:-}" ] || needed+=("$aspi_dll")
[ "$bits" = 64 ] || { needed+=("$shim32"); targets+=(velmora_shim_i386); }
for file in "${needed[@]}"; do
  if [ ! -f "$file" ]; then
    echo "wine-vbs.sh: building (missing: $file)" >&2
    cmake -S "$root" -B "$build" >/dev/null
    cmake --build "$build" -j 8 --target "${targets[@]}" >&2
    break
  fi
done
for file in "${needed[@]}"; do
  [ -f "$file" ] || { echo "wine-vbs.sh: the build made no $file" >&2; exit 2; }
done

. "$root/tests/wine/prefix.sh"
wine_prefix "$(realpath -m "${VELMORA_WINE_PREFIX:-$build/wine-vbs/prefix}")"
if [ ! -e "$disc" ]; then
  "$velmora" sim new "$disc" --minutes 80 >/dev/null
  echo "wine-vbs.sh: made $disc, a blank CD-R" >&2
fi

# The host and, for ASPI, the provider library in one folder: a program looks for a DLL in
# its own folder first.
bin=$WINEPREFIX/velmora-$arch
mkdir -p "$bin"
cp "$host_exe" "$bin/"
if [ -n "${VELMORA_FORCE_ASPI:-}" ]; then
  cp "$aspi_dll" "$bin/"
  export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;wnaspi32=n"
else
  rm -f "$bin/wnaspi32.dll"
fi

args=()
for a in "$@"; do
  if [ -e "$a" ]; then args+=("$(windows_path "$a")"); else args+=("$a"); fi
done

trap wine_stop EXIT
if [ -f "$shim32" ]; then wine_start "$shim" "$disc" "$shim32"; else wine_start "$shim" "$disc"; fi
# The registration names the DLL where it stands, so a rebuilt control is the one that runs.
wine "$regsvr32" /s "$(windows_path "$control_dll")" ||
  { echo "wine-vbs.sh: $regsvr32 could not register $control_dll" >&2; exit 2; }
set +e
wine "$bin/velmora-wscript.exe" "$(windows_path "$script")" "${args[@]}"
status=$?
set -e
exit "$status"
