#!/usr/bin/env bash
# Runs a VBScript file under Wine against a simulated recorder at drive D:, with the control
# (velmora.dll) registered and our script host velmora-wscript.exe serving WScript
# (scripts/wine-run.sh does the running).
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
                       one prefix serves one run at a time; Wine's own output goes to PREFIX.log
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
  64) arch=x86_64 ;;
  32) arch=i686 ;;
  *) echo "wine-vbs.sh: VELMORA_WINE_BITS is 32 or 64, not $bits" >&2; exit 2 ;;
esac

build=$(realpath -m "${VELMORA_BUILD:-$root/build}")
# The control registered, then the script host run against the disc; the host is copied beside
# our wnaspi32.dll with --aspi, where the control finds it.
options=(--register "$build/windows-$arch/com/velmora.dll")
[ "$bits" = 64 ] || options+=(--32)
[ -z "${VELMORA_FORCE_ASPI:-}" ] || options+=(--aspi)
exec "$root/scripts/wine-run.sh" "${options[@]}" "$disc" -- velmora-wscript.exe "$script" "$@"
