#!/usr/bin/env bash
# velmora.exe under Wine against a simulated recorder at D:: the drive letters
# (GetLogicalDriveStringsA, GetDriveTypeA), the drive and disc through SCSI
# pass-through direct, and a burn whose disc then reads back byte for byte with
# bsdtar and xorriso on the Linux side. Output is checked, not only exit codes:
# a Windows program that Wine cannot run may print nothing and exit 0.
# Usage: cli_test.sh VELMORA_EXE VELMORA SHIM WORK_DIR
set -euo pipefail
exe=$(realpath "$1") velmora=$(realpath "$2") shim=$(realpath "$3") work=$(realpath -m "$4")
. "$(dirname "$0")/prefix.sh"

# velmora.exe ARGS...: its output (and errors) with the console's line ends (CR LF) made Linux ones.
velmora_exe() { wine "$exe" "$@" 2>&1 | tr -d '\r'; return "${PIPESTATUS[0]}"; }
fail() { echo "FAIL: $*" >&2; exit 1; }
# expect NAME PATTERN TEXT: TEXT holds a line matching the extended regular expression PATTERN.
expect() { grep -Eq -- "$2" <<<"$3" || fail "$1: no line matching '$2' in:"$'\n'"$3"; }

mkdir -p "$work"
wine_prefix "$work/prefix"
run=$work/run
rm -rf "$run"
mkdir -p "$run/files" "$run/back"
"$velmora" sim new "$run/blank.disc" --minutes 80 >/dev/null
head -c 3000000 /dev/urandom >"$run/files/song1.mp3"
head -c 70001 /dev/urandom >"$run/files/Track 02.wma"
printf 'liner notes\r\n' >"$run/files/notes.txt"

trap wine_stop EXIT
wine_start "$shim" "$run/blank.disc"

out=$(velmora_exe drives 2>&1) || fail "velmora drives: exit $?: $out"
expect "drives" '^D:  \\\\\.\\D: +VELMORA SIM .* writes CD-R$' "$out"
[ "$(grep -c '^[A-Z]:' <<<"$out")" -eq 1 ] || fail "drives: only D: is a CD drive, got:"$'\n'"$out"

out=$(velmora_exe info D: 2>&1) || fail "velmora info D:: exit $?: $out"
expect "info" '^  interface +ATAPI, host adapter [0-9]+, target [0-9]+$' "$out"
expect "info" '^  kind +CD-R$' "$out"
expect "info" '^  state +blank' "$out"

set +e
out=$(velmora_exe info E: 2>&1)
status=$?
set -e
[ "$status" -eq 3 ] || fail "info E: should fail as a drive error (3), got $status: $out"
expect "info E:" 'E' "$out"

files=()
for f in song1.mp3 "Track 02.wma" notes.txt; do files+=("$(windows_path "$run/files/$f")"); done
out=$(velmora_exe burn -d D: --no-eject "${files[@]}" 2>&1) || fail "velmora burn: exit $?: $out"
expect "burn" '^burnt 3 files .* to drive D' "$out"

out=$(velmora_exe info D: 2>&1) || fail "velmora info D: after the burn: exit $?: $out"
expect "info after the burn" '^  state +appendable' "$out"
wine_stop

bsdtar -xf "$run/blank.disc" -C "$run/back"
for f in song1.mp3 "Track 02.wma" notes.txt; do
  cmp "$run/files/$f" "$run/back/$f" || fail "bsdtar: $f differs from what was burnt"
done
xorriso -indev "$run/blank.disc" -osirrox on -extract / "$run/xorriso" >/dev/null 2>&1 ||
  fail "xorriso cannot read the disc"
diff -r "$run/files" "$run/xorriso" || fail "xorriso: the disc differs from what was burnt"
echo "velmora.exe under Wine: drives, info and a burn onto D: read back byte for byte"
