#!/usr/bin/env bash
# VBScript through the control under Wine, one loop over the combinations given of 64-bit and
# 32-bit and of SCSI pass-through and ASPI: scripts/wine-vbs.sh runs examples/burn.vbs, which burns
# sample files onto a simulated recorder at D: through velmora.dll, the transport, Wine's
# pass-through (or our wnaspi32.dll on it), the SG_IO shim and the simulated recorder; the disc
# then reads back byte for byte with bsdtar and xorriso. Each combination also checks what a
# script sees of failures: queries that fail, burns to a drive without a disc and onto a
# closed disc, burns that meet a refused speed or a write error, a script that lets go of the
# control inside a burn's event, a WScript.Quit inside one (the session closed), files named in
# four scripts, and a script written from the published member names alone.
# Usage: vbs_test.sh SOURCE_DIR BUILD_DIR WORK_DIR COMBINATION...
#   COMBINATION: BITS:INTERFACE, BITS 64 or 32, INTERFACE spti or aspi (64:spti, 32:aspi, ...)
set -euo pipefail
root=$(realpath "$1") build=$(realpath "$2") work=$(realpath -m "$3")
shift 3
here=$root/tests/wine
velmora=$build/cli/velmora
export VELMORA_BUILD=$build VELMORA_WINE_PREFIX=$work/prefix

# expect WHAT PATTERN TEXT: TEXT holds a line matching the extended regular expression PATTERN.
expect() { grep -Eq -- "$2" <<<"$3" || fail "$1: no line matching '$2' in:"$'\n'"$3"; }
# vbs OPTIONS... DISC SCRIPT ARGS...: the script's output with Linux line ends in $out, its
# exit code in $status; its error output is in $work/stderr.
vbs() {
  set +e
  out=$("$root/scripts/wine-vbs.sh" "$@" 2>"$work/stderr" | tr -d '\r'; exit "${PIPESTATUS[0]}")
  status=$?
  set -e
}
fail() { echo "FAIL: $*" >&2; [ ! -s "$work/stderr" ] || { echo "error output:"; cat "$work/stderr"; } >&2; exit 1; }
# lines_match WHAT PATTERNS TEXT: each line of TEXT matches the extended regular expression on the
# same line of PATTERNS, and there are as many.
lines_match() {
  local patterns lines i
  mapfile -t patterns <<<"$2"
  mapfile -t lines <<<"$3"
  [ "${#patterns[@]}" -eq "${#lines[@]}" ] || fail "$1: ${#lines[@]} lines, expected ${#patterns[@]}:"$'\n'"$3"
  for i in "${!patterns[@]}"; do
    grep -Eqx -- "${patterns[i]}" <<<"${lines[i]}" ||
      fail "$1: line $((i + 1)) '${lines[i]}' does not match '${patterns[i]}' in:"$'\n'"$3"
  done
}
# The events as the script printed them, a run of BurnProgress as one.
events() { sed -n 's/^event: \([A-Za-z]*\).*/\1/p' <<<"$1" | uniq | tr '\n' ' '; }
# readback DISC FOLDER: the disc holds exactly FOLDER's files, for bsdtar and for xorriso.
readback() {
  local back=$work/back
  rm -rf "$back" "$back.x"
  mkdir -p "$back"
  bsdtar -xf "$1" -C "$back" || fail "$what: bsdtar cannot read $1"
  diff -r "$2" "$back" >&2 || fail "$what: bsdtar reads other files than were burnt"
  xorriso -indev "$1" -osirrox on -extract / "$back.x" >/dev/null 2>&1 || fail "$what: xorriso cannot read $1"
  diff -r "$2" "$back.x" >&2 || fail "$what: xorriso reads other files than were burnt"
}

mkdir -p "$work"
files=$work/files
rm -rf "$files"
mkdir -p "$files"
head -c 3000000 /dev/urandom >"$files/song1.mp3"
head -c 70001 /dev/urandom >"$files/Track 02.wma"
printf 'liner notes\r\n' >"$files/notes.txt"
samples=("$files/song1.mp3" "$files/Track 02.wma" "$files/notes.txt")
# Names outside any ANSI code page: Latin-1, Cyrillic, Japanese, an emoji (a surrogate pair).
named=$work/named
rm -rf "$named"
mkdir -p "$named"
for n in "Café del Mar.mp3" "Кино — Группа крови.mp3" "音楽の時間.wma" "🎵 night drive 🌙.mp3"; do
  head -c 20000 /dev/urandom >"$named/$n"
done
# Long enough a burn that a Quit at 20 % comes while it writes.
big=$work/big.wma
head -c 20000000 /dev/urandom >"$big"
# The outsider's script burns all but the last file it is given.
outsider_files=$work/outsider-files
rm -rf "$outsider_files"
mkdir -p "$outsider_files"
cp "$files/song1.mp3" "$files/Track 02.wma" "$outsider_files/"

for combination in "$@"; do
  bits=${combination%:*} interface=${combination#*:}
  options=()
  [ "$bits" = 32 ] && options+=(--32)
  [ "$interface" = aspi ] && options+=(--aspi)
  run=$work/$bits-$interface
  rm -rf "$run"
  mkdir -p "$run"

  what="burn.vbs ($bits-bit, $interface)"
  WINEDEBUG=-all,+loaddll vbs "${options[@]}" "$run/blank.disc" "$root/examples/burn.vbs" D: "${samples[@]}"
  [ "$status" -eq 0 ] || fail "$what: exit $status:"$'\n'"$out"
  # Wine's list of the DLLs it loaded tells the interfaces apart: only through ASPI is our
  # wnaspi32.dll (native, beside the host) loaded; Init alone may load Wine's built-in one.
  if [ "$interface" = aspi ]; then
    grep -Eq 'Loaded L".*wnaspi32\.dll" at .*: native' "$work/stderr" || fail "$what: our wnaspi32.dll was not loaded"
  else
    ! grep -Eq 'Loaded L".*wnaspi32\.dll" at .*: native' "$work/stderr" || fail "$what: our wnaspi32.dll was loaded"
  fi
  expect "$what" '^1 drive\(s\) write CD-R$' "$out"
  expect "$what" '^  D: VELMORA +SIM.*  write speeds \(kB/s\):( [0-9]+)+$' "$out"
  [ "$(events "$out")" = "StartBurning BurnProgress ClosingSession Finished " ] ||
    fail "$what: events out of order:"$'\n'"$out"
  sed -n 's/^event: BurnProgress \([0-9]*\)%$/\1/p' <<<"$out" | sort -n -c ||
    fail "$what: progress goes back:"$'\n'"$out"
  expect "$what" '^event: BurnProgress 100%$' "$out"
  expect "$what" '^burnt 3 file\(s\) to drive D:$' "$out"
  readback "$run/blank.disc" "$files"

  what="control failures ($bits-bit, $interface)"
  vbs "${options[@]}" "$run/queries.disc" "$here/scripts/control_failures.vbs"
  [ "$status" -eq 0 ] || fail "$what: exit $status:"$'\n'"$out"
  expected=$(cat <<'TEXT'
FilesCount before Init: Err 91 FilesCount: .*Init.*
FileAdd before Init: False
Init: 0
GetCdsX: 1
  event Error 9 FunGetCdsXVal :Subscript out of range
GetCdsXVal\(2\): 9
  event Error 9 FunGetSpeedsXVal:Subscript out of range
GetSpeedsXVal\(0\): 9
FileRemove of a file not on the list: False
IsDriveReady\(E:\): Err 68 there is no CD/DVD drive E: .*
DiskCapacity\(E:\): Err 68 there is no CD/DVD drive E: .*
NoSuchMember: Err 438 .*
TEXT
)
  lines_match "$what" "$expected" "$out"

  # Event order and Error numbers of burns that meet trouble: the drive has no disc, the disc
  # is closed, the drive refuses SET CD SPEED (BBh; the burn goes on, to the only writer when
  # no drive is named), a write fails at a block.
  # disc | fault of the simulated recorder | drive argument | exit code | events | Error line
  row=0
  while IFS='|' read -r disc fault drive code order error; do
    row=$((row + 1))
    image=$run/trouble-$row.disc
    what="burn.vbs onto a $disc disc${fault:+ with $fault} ($bits-bit, $interface)"
    case $disc in
      empty) "$velmora" sim new "$image" --no-disc >/dev/null ;;
      closed) "$velmora" sim new "$image" >/dev/null
              "$velmora" burn -d "sim:$image" --close --no-eject "$files/notes.txt" >/dev/null ;;
    esac
    VELMORA_SIM_FAULTS=$fault vbs "${options[@]}" "$image" "$root/examples/burn.vbs" ${drive:+"$drive"} "${samples[@]}"
    [ "$status" -eq "$code" ] || fail "$what: exit $status, expected $code:"$'\n'"$out"
    [ "$(events "$out")" = "$order " ] || fail "$what: events other than '$order':"$'\n'"$out"
    expect "$what" "^event: Error $error\$" "$out"
  done <<'TABLE'
empty||D:|4|Error|4: Invalid medium
closed||D:|6|Error|6: Disk isn't empty
blank|refuse:op=BB||0|Error StartBurning BurnProgress ClosingSession Finished|18: Error set the writing speed\.
blank|write-error:block=300|D:|10|StartBurning BurnProgress Error|10: Write error
TABLE

  # The script lets go of the control inside the first BurnProgress: the burn stops there and
  # closes its session, smaller than the whole burn's track above.
  what="release.vbs ($bits-bit, $interface)"
  vbs "${options[@]}" "$run/released.disc" "$here/scripts/release.vbs" D: "${samples[@]}"
  [ "$status" -eq 0 ] || fail "$what: exit $status:"$'\n'"$out"
  lines_match "$what" $'event: StartBurning\nevent: BurnProgress\nreleased the control\ndone' "$out"
  shown=$("$velmora" sim show "$run/released.disc")
  stopped=$(sed -n 's/^  track 1: session 1, start 0, size \([0-9]*\)$/\1/p' <<<"$shown")
  whole=$("$velmora" sim show "$run/blank.disc" | sed -n 's/^  track 1: session 1, start 0, size \([0-9]*\)$/\1/p')
  grep -qx 'state:       appendable' <<<"$shown" && grep -qx 'sessions:    1 closed' <<<"$shown" &&
    [ -n "$stopped" ] && [ -n "$whole" ] && [ "$stopped" -lt "$whole" ] ||
    fail "$what: the stopped burn did not leave one closed session shorter than the whole burn's ($whole blocks):"$'\n'"$shown"

  what="burn.vbs with names in four scripts ($bits-bit, $interface)"
  vbs "${options[@]}" "$run/named.disc" "$root/examples/burn.vbs" D: "$named"/*
  [ "$status" -eq 0 ] || fail "$what: exit $status:"$'\n'"$out"
  readback "$run/named.disc" "$named"
  isoinfo -d -i "$run/named.disc" | grep -q '^Joliet with UCS level' || fail "$what: the disc has no Joliet tree"
  [ "$(xorriso -joliet on -indev "$run/named.disc" -find / -type f 2>/dev/null | sed "s|^'/||; s|'\$||" |
       LC_ALL=C sort)" = "$(ls "$named" | LC_ALL=C sort)" ] || fail "$what: the Joliet tree does not hold the names exactly"
  what="a JScript burn of names in four scripts ($bits-bit, $interface)"
  vbs "${options[@]}" "$run/named-js.disc" "$here/scripts/burn_names.js" D: "$named"/*
  [ "$status" -eq 0 ] || fail "$what: exit $status:"$'\n'"$out"
  readback "$run/named-js.disc" "$named"
  [ "$(xorriso -joliet on -indev "$run/named-js.disc" -find / -type f 2>/dev/null | sed "s|^'/||; s|'\$||" |
       LC_ALL=C sort)" = "$(ls "$named" | LC_ALL=C sort)" ] || fail "$what: the Joliet tree does not hold the names exactly"
  what="burn.vbs with a file that is not there ($bits-bit, $interface)"
  vbs "${options[@]}" "$run/missing.disc" "$root/examples/burn.vbs" D: "Ünknown файл.mp3"
  [ "$status" -eq 100 ] || fail "$what: exit $status, expected 100:"$'\n'"$out"
  expect "$what" '^burn.vbs: cannot add Ünknown файл.mp3: no such file: .*Ünknown файл.mp3$' \
    "$(tr -d '\r' <"$work/stderr")"

  what="a burn polled with Busy, no Sleep ($bits-bit, $interface)"
  vbs "${options[@]}" "$run/polled.disc" "$here/scripts/poll_busy.vbs" D: "${samples[@]}"
  [ "$status" -eq 0 ] || fail "$what: exit $status:"$'\n'"$out"
  expect "$what" '^finished$' "$out"
  expect "$what" '^polled$' "$out"
  readback "$run/polled.disc" "$files"

  what="WScript.Quit inside BurnProgress ($bits-bit, $interface)"
  vbs "${options[@]}" "$run/quit.disc" "$here/scripts/quit_in_burn.vbs" D: "$big"
  [ "$status" -eq 7 ] || fail "$what: exit $status, expected the Quit's 7:"$'\n'"$out"
  expect "$what" '^quitting at [0-9]+%$' "$out"
  shown=$("$velmora" sim show "$run/quit.disc")
  grep -qx 'sessions:    1 closed' <<<"$shown" && grep -qx 'state:       appendable' <<<"$shown" ||
    fail "$what: the burn the Quit stopped left the disc otherwise than one closed session:"$'\n'"$shown"
  [ "$(bsdtar -tf "$run/quit.disc" | grep -v '^\.$')" = "$(basename "$big")" ] ||
    fail "$what: the closed session does not list the file being written"

  what="outsider.vbs ($bits-bit, $interface)"
  vbs "${options[@]}" "$run/outsider.disc" "$here/scripts/outsider.vbs" D: "${samples[@]}"
  [ "$status" -eq 0 ] || fail "$what: exit $status:"$'\n'"$out"
  expect "$what" '^writer True, ready True, empty True, open False$' "$out"
  expect "$what" '^remove the local path: False, remove \\notes\.txt: True, left 2$' "$out"
  [ "$(grep -E '^(progress complete|closing|finished)$' <<<"$out" | tr '\n' ' ')" = "progress complete closing finished " ] ||
    fail "$what: events out of order:"$'\n'"$out"
  expect "$what" '^used after the burn True$' "$out"
  readback "$run/outsider.disc" "$outsider_files"
  isoinfo -d -i "$run/outsider.disc" | grep -q '^Volume id: OUTSIDER$' || fail "$what: the volume is not OUTSIDER"
done
echo "VBScript under Wine: the example burns through the control, 64/32-bit x pass-through/ASPI, and failures reach the script"
