#!/usr/bin/env bash
# velmora.exe under Wine with files named outside any ANSI code page: Latin-1, Cyrillic,
# Japanese and an emoji (a UTF-16 surrogate pair), in the names and in the folder above them.
# `image --joliet` and `burn --joliet` onto a simulated recorder at D: must take every file,
# and the Joliet names read back with bsdtar and xorriso must be the names exactly; a file
# that is missing is refused with its own reason, naming it.
# Usage: unicode_names_test.sh VELMORA_EXE VELMORA SHIM SHIM32|- PREFIX WORK_DIR
set -euo pipefail
exe=$(realpath "$1") velmora=$(realpath "$2") shim=$(realpath "$3") shim32=$4 prefix=$(realpath -m "$5")
work=$(realpath -m "$6")
[ "$shim32" = - ] && shim32="" || shim32=$(realpath "$shim32")
. "$(dirname "$0")/../../scripts/wine-prefix.sh"
build=$(basename "$(dirname "$(dirname "$exe")")")
fail() { echo "FAIL ($build): $*" >&2; exit 1; }
velmora_exe() { wine "$exe" "$@" 2>&1 | tr -d '\r'; return "${PIPESTATUS[0]}"; }

names=("Café del Mar.mp3" "Кино — Группа крови.mp3" "音楽の時間.wma" "🎵 night drive 🌙.mp3")
rm -rf "$work"
folder="$work/Música ноты 音"
mkdir -p "$folder"
files=()
for n in "${names[@]}"; do
  head -c 5000 /dev/urandom >"$folder/$n"
  files+=("$(windows_path "$folder/$n")")
done
expected=$(printf '%s\n' "${names[@]}" | LC_ALL=C sort)
# names_on DISC: the file names of the disc's root as bsdtar and as xorriso read them, each sorted.
check_names() {
  local what=$1 disc=$2 got
  got=$(bsdtar -tf "$disc" | grep -v '^\.$' | sed 's|^\./||' | LC_ALL=C sort) || fail "$what: bsdtar cannot read $disc"
  [ "$got" = "$expected" ] || fail "$what: bsdtar reads the names"$'\n'"$got"$'\n'"expected"$'\n'"$expected"
  # The Joliet tree itself, not the primary names: there is one, and xorriso loads it.
  isoinfo -d -i "$disc" | grep -q '^Joliet with UCS level' || fail "$what: $disc has no Joliet tree"
  got=$(xorriso -joliet on -indev "$disc" -find / -type f 2>/dev/null | sed "s|^'/||; s|'\$||" | LC_ALL=C sort)
  [ "$got" = "$expected" ] || fail "$what: xorriso reads the Joliet names"$'\n'"$got"$'\n'"expected"$'\n'"$expected"
  mkdir -p "$work/back-$what"
  bsdtar -xf "$disc" -C "$work/back-$what"
  diff -r "$folder" "$work/back-$what" >&2 || fail "$what: the files read back differ from what was written"
}

wine_prefix "$prefix"
"$velmora" sim new "$work/blank.disc" --minutes 80 >/dev/null
trap wine_stop EXIT
wine_start "$shim" "$work/blank.disc" "$shim32"

out=$(velmora_exe image --joliet --quiet -o "$(windows_path "$work/named.iso")" "${files[@]}") ||
  fail "velmora image: exit $?: $out"
check_names image "$work/named.iso"

set +e
out=$(velmora_exe burn -d D: --joliet "${files[@]}" "$(windows_path "$folder/Ünknown файл.mp3")")
status=$?
set -e
[ "$status" -ne 0 ] || fail "burn with a missing file succeeded: $out"
grep -Fq "no such file: Z:" <<<"$out" && grep -Fq "Ünknown файл.mp3" <<<"$out" ||
  fail "burn with a missing file: no reason naming it in: $out"

out=$(velmora_exe burn -d D: --joliet --no-eject "${files[@]}") || fail "velmora burn: exit $?: $out"
grep -Eq '^burnt 4 files' <<<"$out" || fail "velmora burn: no line 'burnt 4 files' in: $out"
wine_stop
check_names burn "$work/blank.disc"
echo ok
