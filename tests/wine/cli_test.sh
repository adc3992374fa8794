#!/usr/bin/env bash
# velmora.exe under Wine against a simulated recorder at D:: the drive letters
# (GetLogicalDriveStringsA, GetDriveTypeA), the drive and disc through SCSI pass-through
# direct (spti) or through our wnaspi32.dll (aspi: the DLL beside the exe, Wine's own
# stub set aside), and a burn through the same interface whose disc then reads back byte
# for byte with bsdtar and xorriso on the Linux side. Output is checked, not only exit codes: a Windows program
# that Wine cannot run (a 32-bit one without Wine's 32-bit half) may print nothing and exit 0.
# Usage: cli_test.sh spti|aspi VELMORA_EXE WNASPI32_DLL VELMORA SHIM SHIM32|- PREFIX WORK_DIR
#   SHIM32: the shim built for 32-bit Linux ("-" when there is none); PREFIX: the Wine prefix
#   (made when missing; the tests that share one take turns)
set -euo pipefail
interface=$1 exe=$(realpath "$2") dll=$(realpath "$3") velmora=$(realpath "$4") shim=$(realpath "$5")
shim32=$6 prefix=$(realpath -m "$7") work=$(realpath -m "$8")
[ "$shim32" = - ] && shim32="" || shim32=$(realpath "$shim32")
. "$(dirname "$0")/../../scripts/wine-prefix.sh"
# The exe's build: windows-x86_64 or windows-i686.
build=$(basename "$(dirname "$(dirname "$exe")")")

fail() { echo "FAIL ($build, $interface): $*" >&2; exit 1; }
# expect NAME PATTERN TEXT: TEXT holds a line matching the extended regular expression PATTERN.
expect() { grep -Eq -- "$2" <<<"$3" || fail "$1: no line matching '$2' in:"$'\n'"$3"; }

run=$work/run
rm -rf "$run"
mkdir -p "$run/files" "$run/back" "$run/bin"
# Through ASPI the program finds our wnaspi32.dll in its own folder, and Wine must load it
# rather than its built-in one (a stub without adapters).
cp "$exe" "$run/bin/velmora.exe"
aspi=()
if [ "$interface" = aspi ]; then
  cp "$dll" "$run/bin/wnaspi32.dll"
  export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;wnaspi32=n"
  aspi=(--aspi)
fi
# velmora.exe ARGS...: its output (and errors) with the console's line ends (CR LF) made Linux ones.
velmora_exe() { wine "$run/bin/velmora.exe" "$@" 2>&1 | tr -d '\r'; return "${PIPESTATUS[0]}"; }

wine_prefix "$prefix"
"$velmora" sim new "$run/blank.disc" --minutes 80 >/dev/null
head -c 3000000 /dev/urandom >"$run/files/song1.mp3"
head -c 70001 /dev/urandom >"$run/files/Track 02.wma"
printf 'liner notes\r\n' >"$run/files/notes.txt"

trap wine_stop EXIT
wine_start "$shim" "$run/blank.disc" "$shim32"

out=$(velmora_exe drives "${aspi[@]}" 2>&1) || fail "velmora drives: exit $?: $out"
if [ "$interface" = aspi ]; then
  expect "drives" '^D:  \\\\\.\\D: +adapter 0 target 0 +VELMORA SIM .* writes CD-R$' "$out"
else
  expect "drives" '^D:  \\\\\.\\D: +VELMORA SIM .* writes CD-R$' "$out"
fi
[ "$(grep -c '^[A-Z]:' <<<"$out")" -eq 1 ] || fail "drives: only D: is a CD drive, got:"$'\n'"$out"

out=$(velmora_exe info "${aspi[@]}" D: 2>&1) || fail "velmora info D:: exit $?: $out"
expect "info" '^  interface +ATAPI, host adapter [0-9]+, target [0-9]+$' "$out"
expect "info" '^  kind +CD-R$' "$out"
expect "info" '^  state +blank' "$out"

set +e
out=$(velmora_exe info "${aspi[@]}" E: 2>&1)
status=$?
set -e
[ "$status" -eq 3 ] || fail "info E: should fail as a drive error (3), got $status: $out"
expect "info E:" 'E' "$out"

files=()
for f in song1.mp3 "Track 02.wma" notes.txt; do files+=("$(windows_path "$run/files/$f")"); done
out=$(velmora_exe burn "${aspi[@]}" -d D: --no-eject "${files[@]}" 2>&1) || fail "velmora burn: exit $?: $out"
expect "burn" '^burnt 3 files .* to drive D' "$out"

out=$(velmora_exe info "${aspi[@]}" D: 2>&1) || fail "velmora info D: after the burn: exit $?: $out"
expect "info after the burn" '^  state +appendable' "$out"
wine_stop

bsdtar -xf "$run/blank.disc" -C "$run/back"
for f in song1.mp3 "Track 02.wma" notes.txt; do
  cmp "$run/files/$f" "$run/back/$f" || fail "bsdtar: $f differs from what was burnt"
done
xorriso -indev "$run/blank.disc" -osirrox on -extract / "$run/xorriso" >/dev/null 2>&1 ||
  fail "xorriso cannot read the disc"
diff -r "$run/files" "$run/xorriso" || fail "xorriso: the disc differs from what was burnt"
echo "velmora.exe ($build, $interface) under Wine: drives, info and a burn onto D: read back byte for byte"
