#!/usr/bin/env bash
# Runs a VBScript (or JScript) file under Wine against a simulated recorder at drive D:, with
# the control (velmora.dll) registered and our script host velmora-wscript.exe serving WScript;
# scripts/wine-run.sh does the running.
usage() {
  cat <<'TEXT'
usage: scripts/wine-vbs.sh [--32] [--aspi] DISC SCRIPT.vbs|SCRIPT.js [ARGS...]

  DISC      the simulated disc's data file, put into the recorder at D: (made as a blank
            80-minute CD-R when it does not exist; `velmora sim new` makes other kinds)
  SCRIPT    the script, run by velmora-wscript.exe; its exit code is this command's
  ARGS      the script's arguments; one that names an existing Linux file or folder reaches
            the script as its Z:\... path

  --32      the 32-bit builds (build/windows-i686) instead of the 64-bit ones (build/windows-x86_64)
  --aspi    the control talks to the drive through ASPI (our wnaspi32.dll, put beside the
            script host and loaded with WINEDLLOVERRIDES=wnaspi32=n) instead of SCSI
            pass-through: sets VELMORA_FORCE_ASPI=1, which the control reads

The environment (VELMORA_BUILD, VELMORA_WINE_PREFIX, ...), the prefix and its log, and the
builds made when missing are those of scripts/wine-run.sh (scripts/wine-run.sh --help).
TEXT
}
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
options=(--control)
while [ $# -gt 0 ]; do
  case $1 in
    --32|--aspi) options+=("$1"); shift ;;
    -h|--help) usage; exit 0 ;;
    --) shift; break ;;
    -*) echo "wine-vbs.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -ge 2 ] || { usage >&2; exit 2; }
disc=$1 script=$2
shift 2
[ -f "$script" ] || { echo "wine-vbs.sh: no script $script" >&2; exit 2; }
# With --aspi the host is run from a copy beside our wnaspi32.dll, where the control finds it.
exec "$root/scripts/wine-run.sh" "${options[@]}" "$disc" -- velmora-wscript.exe "$script" "$@"
