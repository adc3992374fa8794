#!/usr/bin/env bash
# The main job on its built-in sample: burns a few sample files onto a blank
# simulated CD-R with velmora burn, then shows the disc as an independent
# reader (bsdtar) and velmora info see it.
#   scripts/demo.sh                 onto a new blank simulated CD-R
#   scripts/demo.sh -d /dev/sr0     onto the blank or appendable disc in a real recorder
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
drive=""
if [ "${1:-}" = "-d" ] && [ -n "${2:-}" ]; then drive=$2; fi
"$root/scripts/setup.sh" --demo "$root/build"
velmora="$root/build/cli/velmora"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'ID3 sample track one\n' >"$work/01 First Track.mp3"
head -c 3000000 /dev/urandom >"$work/02 Second Track.wma"
printf 'cover\n' >"$work/cover.txt"

if [ -z "$drive" ]; then
  "$velmora" sim new "$work/blank.disc" --minutes 80
  drive="sim:$work/blank.disc"
fi
"$velmora" burn -d "$drive" --verify --no-eject --volume-id VELMORA_DEMO \
  "$work/01 First Track.mp3" "$work/02 Second Track.wma" "$work/cover.txt"

echo "--- the disc as velmora info sees it:"
"$velmora" info "$drive"
if [ "${drive#sim:}" != "$drive" ]; then
  echo "--- the disc as bsdtar reads it:"
  bsdtar -tvf "${drive#sim:}"
fi
