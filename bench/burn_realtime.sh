#!/usr/bin/env bash
# A full-disc burn (700 MB in 150 files) at SPEED in real time onto a simulated
# CD-R, while other processes load every core and
# the disk; prints the lowest fill the drive's buffer had when data arrived.
# The burn takes as long as a real one (about 80 s of writing at 52x, then the
# closing), and the loads stop with it.
#
# usage: bench/burn_realtime.sh [SPEED]      (default 52)
#   BENCH=path/to/burn_realtime   (default build/bench/burn_realtime)
#   BENCH_DIR=folder              where files and the disc go (default: a new folder under /var/tmp)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
speed=${1:-52}
bench=${BENCH:-$root/build/bench/burn_realtime}
[ -x "$bench" ] || { echo "missing: $bench (scripts/setup.sh builds it)" >&2; exit 2; }
if [ -n "${BENCH_DIR:-}" ]; then work=$BENCH_DIR; keep=1; mkdir -p "$work"; else
  work=$(mktemp -d /var/tmp/velmora-rtbench.XXXXXX); keep=0; fi
python3 "$root/bench/make_tracks.py" "$work/files"
# The files leave the page cache, so that every chunk is read from the disk under load.
sync; echo 3 >/proc/sys/vm/drop_caches 2>/dev/null || echo "(cannot drop the page cache: files may be read from memory)" >&2

loads=()
for _ in $(seq "$(nproc)"); do (while :; do :; done) & loads+=($!); done
(while :; do dd if=/dev/zero of="$work/load.bin" bs=1M count=512 conv=fsync status=none; done) & loads+=($!)
trap 'kill "${loads[@]}" 2>/dev/null; rm -f "$work/load.bin"; [ "$keep" = 1 ] || rm -rf "$work"' EXIT
mapfile -d '' files < <(find "$work/files" -type f -print0 | sort -z)
rm -f "$work/realtime.disc" "$work/realtime.disc.json" "$work/realtime.disc.lock"
echo "burning ${#files[@]} files at ${speed}x in real time with $(nproc) busy loops and a disk writer beside it ..." >&2
"$bench" "$work" "$speed" "${files[@]}"
