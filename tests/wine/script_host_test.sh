#!/usr/bin/env bash
# velmora-wscript.exe on its own under Wine, each build given (64-bit and 32-bit): Echo,
# Arguments, Quit and its exit code, the report and exit code of a script error, Sleep, the
# objects CreateObject makes or refuses, the events of an object (event_source/, registered
# from the same Windows build as the host) and script files in each encoding the engine takes.
# The fixtures are scripts/*.vbs and a .js one (the JScript engine); the table below says how each is run and what it must print.
# Usage: script_host_test.sh WORK_DIR WSCRIPT_EXE...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(realpath -m "$1")
shift
. "$here/../../scripts/wine-prefix.sh"

fail() { echo "FAIL: $*" >&2; exit 1; }

# encode FIXTURE ENCODING COPY: COPY is FIXTURE's text in ENCODING, with the byte order mark it needs.
encode() {
  case $2 in
    -) cp "$1" "$3" ;;
    cp1252) iconv -f UTF-8 -t CP1252 "$1" >"$3" ;;
    utf-8-bom) { printf '\xef\xbb\xbf'; cat "$1"; } >"$3" ;;
    utf-16le) { printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE "$1"; } >"$3" ;;
    utf-16be) { printf '\xfe\xff'; iconv -f UTF-8 -t UTF-16BE "$1"; } >"$3" ;;
    *) fail "unknown encoding $2" ;;
  esac
}

# fixture | encoding | arguments (shell words) | exit code | standard output (\n between lines) |
# standard error (an extended regular expression; empty: nothing)
cases=$(cat <<'TABLE'
echo.vbs          | -         |                       | 0 | text 42 True 1.5 Null  end\n\npart and the rest\necho.vbs\n | ^to the error stream$
arguments.vbs     | -         | one "two words" ""    | 0 | 3 3 3\n[one] [one] [one]\n[two words] [two words] [two words]\n[] [] []\neach [one]\neach [two words]\neach []\npast the end 9\n |
arguments.vbs     | -         |                       | 0 | 0 0 0\npast the end 9\n |
named_arguments.vbs | -       | /out:file.txt /verbose plain "/x:a b" two | 0 | 5 3 2 2\n[file.txt] [a b] []\nTrue False True\nnamed out\nnamed verbose\nnamed x\nunnamed plain [plain]\nunnamed two [plain]\n |
quit.vbs          | -         | 7                     | 7 | leaving\n |
quit.vbs          | -         |                       | 0 | leaving\n |
runtime_error.vbs | -         |                       | 1 | before\n | ^Z:\\.*\\runtime_error\.vbs\(4, 1\): .*error 11: Division by zero$
raised_error.vbs  | -         |                       | 1 | raising\n | ^Z:\\.*\\raised_error\.vbs\(3, 3\): fixture: error 513: the fixture's own failure$
syntax_error.vbs  | -         |                       | 1 | | ^Z:\\.*\\syntax_error\.vbs\([0-9]+, [0-9]+\): .*compilation error
sleep.vbs         | -         |                       | 0 | slept 13\n |
objects.vbs       | -         |                       | 0 | value 1\nunknown 429\nno events 5\n |
events.vbs        | -         |                       | 0 | tick 42\nticks without Sleep 0\ntick 1\ntick 2\ntick 3\ndone\nend\n |
connect.vbs       | -         |                       | 0 | tick 2\nend\n |
event_error.vbs   | -         |                       | 1 | tick 7\n | ^Z:\\.*\\event_error\.vbs\(4, 3\): handler: error 1001: failed in the event$
text.vbs          | cp1252    |                       | 0 | café straße\n |
text.vbs          | utf-8-bom |                       | 0 | café straße\n |
text.vbs          | utf-16le  |                       | 0 | café straße\n |
text.vbs          | utf-16be  |                       | 0 | café straße\n |
wide.vbs          | utf-16le  |                       | 0 | 日本語 Ελληνικά\n |
wide.vbs          | utf-8-bom |                       | 0 | 日本語 Ελληνικά\n |
events.js         | -         | ok                    | 4 | arguments 1 ok\ntick 42\ntick 1\ntick 2\ndone\nend 3\n |
events.js         | -         | fail                  | 1 | arguments 1 fail\ntick 42\ntick 1\ntick 2\ndone\nend 3\n | ^Z:\\.*\\events\.js\(18, [0-9]+\): .*
TABLE
)

trim() { local s=$1; s=${s#"${s%%[![:space:]]*}"}; printf '%s' "${s%"${s##*[![:space:]]}"}"; }

mkdir -p "$work"
wine_prefix "$work/prefix"
run=$work/host
rm -rf "$run"
mkdir -p "$run"
trap wine_stop EXIT

for exe in "$@"; do
  exe=$(realpath "$exe")
  # The event source of the same build, registered with the regsvr32 of its bitness.
  events_dll=$(realpath "$(dirname "$exe")/../../tests/wine/event_source/velmora_test_events.dll")
  regsvr32=regsvr32
  file -b "$exe" | grep -q x86-64 || regsvr32='C:\windows\syswow64\regsvr32.exe'
  wine "$regsvr32" /s "$(windows_path "$events_dll")" || fail "$regsvr32 cannot register $events_dll"
  while IFS='|' read -r fixture encoding arguments code out err; do
    fixture=$(trim "$fixture") encoding=$(trim "$encoding") code=$(trim "$code") err=$(trim "$err")
    out=$(trim "$out")
    eval "args=($arguments)"
    script=$run/$fixture
    encode "$here/scripts/$fixture" "$encoding" "$script"
    what="$(basename "$exe" .exe) ($(file -b "$exe" | grep -o 'x86-64\|Intel 80386')) $fixture [$encoding] ${args[*]}"
    set +e
    wine "$exe" "$(windows_path "$script")" "${args[@]}" >"$run/out" 2>"$run/err"
    status=$?
    set -e
    tr -d '\r' <"$run/out" >"$run/out.lf"
    tr -d '\r' <"$run/err" >"$run/err.lf"
    [ "$status" -eq "$code" ] || fail "$what: exit $status, expected $code; output:"$'\n'"$(cat "$run/out.lf" "$run/err.lf")"
    printf '%b' "$out" | cmp -s - "$run/out.lf" ||
      fail "$what: output differs:"$'\n'"$(printf '%b' "$out" | diff - "$run/out.lf")"
    if [ -z "$err" ]; then
      [ ! -s "$run/err.lf" ] || fail "$what: unexpected error output:"$'\n'"$(cat "$run/err.lf")"
    else
      grep -Eq -- "$err" "$run/err.lf" || fail "$what: no error line matching '$err' in:"$'\n'"$(cat "$run/err.lf")"
    fi
  done <<<"$cases"

  # A script that is not there: nothing runs, the reason names the file.
  set +e
  wine "$exe" "$(windows_path "$run/missing.vbs")" >"$run/out" 2>"$run/err"
  status=$?
  set -e
  [ "$status" -eq 2 ] || fail "$exe: a missing script should exit 2, got $status"
  grep -q 'missing\.vbs' "$run/err" || fail "$exe: the missing script is not named: $(cat "$run/err")"
done
echo "velmora-wscript.exe under Wine: Echo, Arguments, Quit, errors, Sleep, objects and encodings as expected"
