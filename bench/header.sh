#!/usr/bin/env bash
# The header alone (velmora image --header-only) against the stat floor (find
# -printf '%s\n', which lists and measures every file) for 1,000 to 300,000
# files, all in one folder and in folders of 200. Prints the median wall times,
# the ratio, and velmora's peak memory per file.
#
# usage: bench/header.sh [REPETITIONS]     (default 5)
#   VELMORA=path/to/velmora (default build/cli/velmora); BENCH_DIR=folder for the trees
#   (default: a new folder under /tmp, removed at the end)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
reps=${1:-5}
velmora=${VELMORA:-$root/build/cli/velmora}
for tool in "$velmora" find /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
if [ -n "${BENCH_DIR:-}" ]; then work=$BENCH_DIR; mkdir -p "$work"; else
  work=$(mktemp -d /tmp/velmora-header.XXXXXX); trap 'rm -rf "$work"' EXIT; fi
results=$work/results.txt
: >"$results"

measure() {  # measure CASE TOOL COMMAND...: appends "CASE TOOL wall peakKiB"
  local c=$1 tool=$2
  shift 2
  local start=$EPOCHREALTIME
  /usr/bin/time -o "$work/time.txt" -f '%M' "$@" >/dev/null 2>"$work/stderr.txt" || {
    echo "$c $tool failed:" >&2; cat "$work/stderr.txt" >&2; exit 1; }
  echo "$c $tool $(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN{printf "%.4f", b - a}') $(cat "$work/time.txt")" >>"$results"
}

for n in 1000 10000 100000 300000; do
  for shape in flat folders; do
    tree=$work/$shape-$n
    echo "$n files, $shape ..." >&2
    python3 - "$tree" "$n" "$shape" <<'PY'
import os, sys
tree, n, shape = sys.argv[1], int(sys.argv[2]), sys.argv[3]
data = b"x" * 1000
for i in range(n):
    folder = tree if shape == "flat" else os.path.join(tree, f"d{i // 200:04d}")
    if i == 0 or (shape != "flat" and i % 200 == 0):
        os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, f"file{i:06d}.bin"), "wb") as f:
        f.write(data[: 500 + i % 500])
PY
    find "$tree" -printf '%s\n' >/dev/null  # the page cache warmed
    for ((i = 0; i < reps; i++)); do
      measure "$shape-$n" find find "$tree" -printf '%s\n'
      measure "$shape-$n" velmora "$velmora" image --header-only --quiet -o "$work/h.iso" "$tree"
    done
    rm -rf "$tree" "$work/h.iso"
  done
done

python3 - "$results" "$reps" <<'PY'
import statistics, sys
from collections import defaultdict
runs = defaultdict(list)
for line in open(sys.argv[1]):
    case, tool, wall, peak = line.split()
    runs[case, tool].append((float(wall), int(peak)))
print(f"medians of {sys.argv[2]} runs")
print(f"{'files':<16}{'find s':>10}{'velmora s':>11}{'ratio':>8}{'KiB/file':>10}")
for n in (1000, 10000, 100000, 300000):
    for shape in ("flat", "folders"):
        c = f"{shape}-{n}"
        f = statistics.median(w for w, _ in runs[c, "find"])
        v = statistics.median(w for w, _ in runs[c, "velmora"])
        peak = statistics.median(p for _, p in runs[c, "velmora"])
        print(f"{n:>7} {shape:<8}{f:>10.4f}{v:>11.4f}{v / f:>8.2f}{peak / n:>10.2f}")
PY
