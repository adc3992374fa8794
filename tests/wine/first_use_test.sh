#!/usr/bin/env bash
# The README's Windows commands as a newcomer runs them first: scripts/wine-vbs.sh with no Wine
# prefix, no folder for it and no VELMORA_WINE_PREFIX (it makes build/wine-vbs/prefix itself),
# then scripts/wine-run.sh running velmora.exe against a disc at D:; both burns read back.
# Then the install tree of the Windows build: register.cmd, the installed host running the
# installed example, unregister.cmd.
# The build folder is a new one whose programs are those of BUILD_DIR.
# Usage: first_use_test.sh SOURCE_DIR BUILD_DIR WORK_DIR
set -euo pipefail
root=$(realpath "$1") build=$(realpath "$2") work=$(realpath -m "$3")
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work/build" "$work/files"
for part in cli sim windows-x86_64; do ln -s "$build/$part" "$work/build/$part"; done
unset VELMORA_WINE_PREFIX VELMORA_WINE_BITS VELMORA_FORCE_ASPI
export VELMORA_BUILD=$work/build
head -c 200000 /dev/urandom >"$work/files/song1.mp3"
printf 'liner notes\r\n' >"$work/files/notes.txt"

cd "$work"
set +e
out=$("$root/scripts/wine-vbs.sh" first.disc "$root/examples/burn.vbs" D: files/song1.mp3 files/notes.txt 2>&1)
status=$?
set -e
[ "$status" -eq 0 ] || fail "wine-vbs.sh on first use: exit $status:"$'\n'"$out"
[ -f "$work/build/wine-vbs/prefix/.velmora-ready" ] || fail "wine-vbs.sh made no prefix in build/wine-vbs/prefix"
[ -f "$work/build/wine-vbs/prefix.log" ] || fail "wine-vbs.sh kept no log of Wine's output"
mkdir back
bsdtar -xf first.disc -C back || fail "bsdtar cannot read the script's disc"
diff -r files back >&2 || fail "the script's disc holds other files than were burnt"

set +e
out=$("$root/scripts/wine-run.sh" second.disc -- velmora.exe burn -d D: files/song1.mp3 files/notes.txt 2>&1)
status=$?
set -e
[ "$status" -eq 0 ] || fail "wine-run.sh velmora.exe burn: exit $status:"$'\n'"$out"
rm -rf back && mkdir back
bsdtar -xf second.disc -C back || fail "bsdtar cannot read velmora.exe's disc"
diff -r files back >&2 || fail "velmora.exe's disc holds other files than were burnt"
# The install tree of the Windows build: its files, register.cmd, the installed script host
# burning with the installed example, unregister.cmd.
cmake --install "$build/windows-x86_64" --prefix "$work/install" >/dev/null
bin=$work/install/bin doc=$work/install/share/doc/velmora
for f in "$bin/velmora.exe" "$bin/velmora.dll" "$bin/velmora.tlb" "$bin/wnaspi32.dll" "$bin/velmora-wscript.exe" \
         "$bin/register.cmd" "$bin/unregister.cmd" "$doc/com-README.md" "$doc/examples/burn.vbs"; do
  [ -f "$f" ] || fail "the install tree has no $f"
done
out=$("$root/scripts/wine-run.sh" third.disc -- cmd /c "$bin/register.cmd" 2>&1) || fail "register.cmd: exit $?: $out"
grep -q '^registered .*velmora.dll' <<<"$out" || fail "register.cmd did not say it registered: $out"
out=$("$root/scripts/wine-run.sh" third.disc -- "$bin/velmora-wscript.exe" "$doc/examples/burn.vbs" D: \
      files/song1.mp3 files/notes.txt 2>&1) || fail "the installed host and example: exit $?: $out"
rm -rf back && mkdir back
bsdtar -xf third.disc -C back || fail "bsdtar cannot read the installed example's disc"
diff -r files back >&2 || fail "the installed example's disc holds other files than were burnt"
out=$("$root/scripts/wine-run.sh" third.disc -- cmd /c "$bin/unregister.cmd" 2>&1) || fail "unregister.cmd: exit $?: $out"
grep -q '^unregistered .*velmora.dll' <<<"$out" || fail "unregister.cmd did not say it unregistered: $out"
echo "ok"
