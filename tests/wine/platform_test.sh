#!/usr/bin/env bash
# The Windows-only platform checks (tests/windows/platform_test.cpp) under Wine, with a
# simulated recorder at D: (paced) and our wnaspi32.dll beside the program. The program's last line
# of output must be "ok": Wine may end a program that could not run with 0 and no output.
# What Wine itself prints (on the error stream, even after the program is done) is shown
# but is not the program's verdict.
# Usage: platform_test.sh PLATFORM_TEST_EXE WNASPI32_DLL VELMORA SHIM SHIM32|- PREFIX WORK_DIR
set -euo pipefail
exe=$(realpath "$1") dll=$(realpath "$2") velmora=$(realpath "$3") shim=$(realpath "$4")
shim32=$5 prefix=$(realpath -m "$6") work=$(realpath -m "$7")
[ "$shim32" = - ] && shim32="" || shim32=$(realpath "$shim32")
. "$(dirname "$0")/../../scripts/wine-prefix.sh"

run=$work/run
rm -rf "$run"
mkdir -p "$run/bin"
cp "$exe" "$run/bin/platform_test.exe"
cp "$dll" "$run/bin/wnaspi32.dll"
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;wnaspi32=n"
wine_prefix "$prefix"
"$velmora" sim new "$run/blank.disc" >/dev/null
trap wine_stop EXIT
# The recorder writes at 1 % of real speed, so that the ASPI abort check meets a long flush.
export VELMORA_SIM_SPEED_FACTOR=0.01
wine_start "$shim" "$run/blank.disc" "$shim32"
set +e
out=$(wine "$run/bin/platform_test.exe" 2>"$run/stderr" | tr -d '\r')
status=$?
set -e
echo "$out"
tr -d '\r' <"$run/stderr" >&2
[ "$status" -eq 0 ] && [ "$(tail -n 1 <<<"$out")" = ok ] || { echo "FAIL: the platform checks did not all hold (exit $status)"; exit 1; }
