#!/usr/bin/env bash
# velmora.dll, the automation object, under Wine against a simulated recorder at D::
# registered with regsvr32 (the class apartment threaded, the type library with it),
# created by its ProgID and driven through IDispatch by a COM client (com_client.cpp)
# that checks members, failures, the connection point, a burn too large for the disc refused
# with Error 19 before anything is written, and the events of a burn; the disc
# then reads back byte for byte with bsdtar on the Linux side. A second run releases the
# object inside each kind of event in turn (StartBurning, the first BurnProgress,
# ClosingSession, Finished, an Error raised inside a call made from an event, an Error of a
# query), each burn on the same disc: no event follows, and the disc then holds four closed
# sessions and no open track (the stopped burns closed theirs; StartBurning's wrote nothing). Unregistering removes the class, and the
# ProgIDs unless the DLL of the other bitness (OTHER_DLL) is still registered. Output is
# checked, not only exit codes. A third run stops burns while armed, in StartBurning (Error 21,
# the disc blank) and while writing (Error 23 before Finished, one closed session).
# Usage: com_test.sh 64|32 VELMORA_DLL COM_CLIENT VELMORA SHIM SHIM32 PREFIX WORK_DIR [OTHER_DLL]
#   64|32   the DLL's bitness: which regsvr32 registers it and which view of the registry its
#           class is in (with 32-bit Wine, `wine reg` reads the 32-bit view unless told)
#   SHIM32  the shim for 32-bit processes, or - for the one of SHIM's build tree
set -euo pipefail
bits=$1 dll=$(realpath "$2") client=$(realpath "$3") velmora=$(realpath "$4") shim=$(realpath "$5")
shim32=$6 prefix=$(realpath -m "$7") work=$(realpath -m "$8") other=${9:-}
[ "$shim32" != - ] || shim32=""
regsvr32_of() { if [ "$1" = 64 ]; then echo regsvr32; else echo 'C:\windows\syswow64\regsvr32.exe'; fi; }
regsvr32=$(regsvr32_of "$bits")
other_bits=$((96 - bits))
. "$(dirname "$0")/../../scripts/wine-prefix.sh"

fail() { echo "FAIL: $*" >&2; exit 1; }
# run NAME PROGRAM ARGS...: the program's output, which must end in "ok".
run() {
  local name=$1 out
  shift
  out=$(wine "$@" 2>&1 | tr -d '\r') || fail "$name: exit $?: $out"
  [ "$(tail -n 1 <<<"$out")" = ok ] || fail "$name:"$'\n'"$out"
}
registered() { wine reg query 'HKCR\Velmora.cVelmora\CLSID' "/reg:$bits" >/dev/null 2>&1; }
# key KEY [/v NAME]: the data of a registry value (the default one without NAME), empty when there is none.
key() {
  local k=$1
  shift
  [ $# -gt 0 ] || set -- /ve
  wine reg query "$k" "$@" "/reg:$bits" 2>/dev/null | tr -d '\r' | sed -nE 's/.*REG_SZ +//p'
}

mkdir -p "$work"
wine_prefix "$prefix"
run=$work/run
rm -rf "$run"
mkdir -p "$run/files" "$run/back"
"$velmora" sim new "$run/blank.disc" --minutes 80 >/dev/null
"$velmora" sim new "$run/released.disc" --minutes 80 >/dev/null
"$velmora" sim new "$run/ends.disc" --minutes 80 >/dev/null
head -c 3000000 /dev/urandom >"$run/files/song1.mp3"
head -c 70001 /dev/urandom >"$run/files/Track 02.wma"
printf 'liner notes\r\n' >"$run/files/notes.txt"
files=()
for f in song1.mp3 "Track 02.wma" notes.txt; do files+=("$(windows_path "$run/files/$f")"); done

trap wine_stop EXIT
wine_start "$shim" "$run/blank.disc" "$shim32"
wine "$regsvr32" /s "$(windows_path "$dll")" || fail "regsvr32 velmora.dll: exit $?"
registered || fail "regsvr32 did not register Velmora.cVelmora"
clsid=$(key 'HKCR\Velmora.cVelmora\CLSID')
[ "$(key "HKCR\\CLSID\\$clsid\\InprocServer32" /v ThreadingModel)" = Apartment ] ||
  fail "the class $clsid is not registered apartment threaded"
libid=$(key "HKCR\\CLSID\\$clsid\\TypeLib")
wine reg query "HKCR\\TypeLib\\$libid\\1.0" "/reg:$bits" >/dev/null 2>&1 || fail "the type library $libid is not registered"
run "COM client" "$client" check D "${files[@]}"
wine_stop

wine_start "$shim" "$run/released.disc" "$shim32"
run "COM client releasing the object inside its events" "$client" release D "${files[@]}"
shown=$("$velmora" sim show "$run/released.disc")
grep -qx 'sessions:    4 closed' <<<"$shown" && grep -qx 'state:       appendable' <<<"$shown" ||
  fail "the burns stopped by releasing the object left the disc otherwise than closed:"$'\n'"$shown"
wine_stop

# The ends of stopped burns: only the one stopped while writing recorded a session.
wine_start "$shim" "$run/ends.disc" "$shim32"
run "COM client stopping its burns" "$client" ends D "${files[@]}"
shown=$("$velmora" sim show "$run/ends.disc")
grep -qx 'sessions:    1 closed' <<<"$shown" ||
  fail "the stopped burns left the disc otherwise than with one closed session:"$'\n'"$shown"
if [ -n "$other" ]; then
  wine "$(regsvr32_of "$other_bits")" /s "$(windows_path "$other")" || fail "regsvr32 $other: exit $?"
fi
wine "$regsvr32" /s /u "$(windows_path "$dll")" || fail "regsvr32 /u velmora.dll: exit $?"
! wine reg query "HKCR\\CLSID\\$clsid" "/reg:$bits" >/dev/null 2>&1 || fail "regsvr32 /u left the class registered"
if [ -n "$other" ]; then
  registered || fail "regsvr32 /u took the ProgIDs from the DLL of the other bitness"
  wine "$(regsvr32_of "$other_bits")" /s /u "$(windows_path "$other")" || fail "regsvr32 /u $other: exit $?"
fi
! registered || fail "regsvr32 /u left Velmora.cVelmora registered"
# The other bitness's registration of the same library, if any, stays.
! wine reg query "HKCR\\TypeLib\\$libid" /s "/reg:$bits" 2>/dev/null | tr -d '\r' | grep -qiF "$(windows_path "$dll")" ||
  fail "regsvr32 /u left the type library registered"
wine_stop

bsdtar -xf "$run/blank.disc" -C "$run/back"
for f in song1.mp3 "Track 02.wma" notes.txt; do
  cmp "$run/files/$f" "$run/back/$f" || fail "bsdtar: $f differs from what was burnt"
done
echo "velmora.dll ($bits-bit) under Wine: registered, driven through IDispatch, a burn with its events onto D: read back byte for byte"
