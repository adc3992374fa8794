#!/usr/bin/env bash
# The main job on its built-in default: builds an ISO image of a small sample
# set of files and lists it with an independent reader.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" "$root/build"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in/Album"
printf 'ID3 sample track one\n' >"$work/in/01 First Track.mp3"
head -c 300000 /dev/urandom >"$work/in/02 Second Track.wma"
printf 'cover\n' >"$work/in/Album/cover.txt"
"$root/build/cli/velmora" image -o "$work/sample.iso" --volume-id VELMORA_DEMO \
  "$work/in/01 First Track.mp3" "$work/in/02 Second Track.wma" "$work/in/Album"
echo "--- $(basename "$work/sample.iso") as xorriso reads it:"
xorriso -indev "$work/sample.iso" -find / -exec lsdl 2>/dev/null
