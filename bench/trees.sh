#!/usr/bin/env bash
# A burn of three trees side by side with its floors and peers, in one run:
#   (a) 700 MB in 150 files, (b) 20,000 files of 1-8 KB, (c) 100,000 files of ~1 KB in 500 folders.
#   sim       build/bench/burn_tree sim: the writer burns the tree onto an unpaced simulated
#             CD-R (a new blank disc each run; the recorder's writes are durable)
#   test      the same with the recorder in test mode (nothing recorded)
#   sink      the session streamed to a drive that costs nothing: the component's own cost
#   cli       velmora burn of the tree's files and folders into the disc's root, as a user
#             runs it: the plan, the checks, the events and the output included
#   cli-test  the same with --test: every block through the component, nothing recorded
#   cat-file  cat of the files into one file, synced (durable, as the recorder's)
#   cat-null  cat of the files to /dev/null, the floor of any burn
#   xorriso   xorriso -outdev stdio:FILE -map TREE / -commit
#   genisoimage  genisoimage -quiet -o FILE TREE
# Prints the median wall time of each and the ratios that matter.
#
# usage: bench/trees.sh [REPETITIONS]     (default 5)
#   BUILD=build folder (default build); BENCH_DIR=folder for trees and images (default:
#   a new folder under /tmp, removed at the end; needs ~2.5 GB)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
reps=${1:-5}
build=${BUILD:-$root/build}
tree_bench=$build/bench/burn_tree
velmora=$build/cli/velmora
for tool in "$tree_bench" "$velmora" xorriso genisoimage python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/setup.sh installs the peers)" >&2; exit 2; }
done
if [ -n "${BENCH_DIR:-}" ]; then work=$BENCH_DIR; mkdir -p "$work"; else
  work=$(mktemp -d /tmp/velmora-trees.XXXXXX); trap 'rm -rf "$work"' EXIT; fi
results=$work/results.txt
: >"$results"

echo "making the trees in $work ..." >&2
python3 - "$work" <<'PY'
import os, random, sys
work = sys.argv[1]
rng = random.Random(11)
def write(path, size):
    with open(path, "wb") as f:
        f.write(rng.randbytes(size))
base = os.path.join(work, "a")
if not os.path.isdir(base):
    os.makedirs(base)
    sizes = [rng.randint(3_500_000, 5_833_333) for _ in range(150)]
    scale = 700_000_000 / sum(sizes)
    for i, s in enumerate(sizes):
        write(os.path.join(base, f"track {i:03d}.mp3"), int(s * scale))
base = os.path.join(work, "b")
if not os.path.isdir(base):
    os.makedirs(base)
    for i in range(20_000):
        write(os.path.join(base, f"f{i:05d}.bin"), rng.randint(1024, 8192))
base = os.path.join(work, "c")
if not os.path.isdir(base):
    for d in range(500):
        folder = os.path.join(base, f"d{d:03d}")
        os.makedirs(folder)
        for i in range(200):
            write(os.path.join(folder, f"f{d:03d}{i:03d}.bin"), rng.randint(900, 1100))
PY

# measure TREE TOOL COMMAND...: appends "TREE TOOL wall" to the results.
measure() {
  local tree=$1 tool=$2
  shift 2
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>"$work/stderr.txt" || { echo "$tree $tool failed:" >&2; cat "$work/stderr.txt" >&2; exit 1; }
  echo "$tree $tool $(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN{printf "%.4f", b - a}')" >>"$results"
}

one_round() {
  local t=$1 dir=$work/$1 disc=$work/disc out=$work/out.iso
  local list=$work/list-$t
  [ -f "$list" ] || find "$dir" -type f -print0 | sort -z >"$list"
  rm -f "$disc"*; measure "$t" sim "$tree_bench" sim "$disc" "$dir"
  rm -f "$disc"*; measure "$t" test "$tree_bench" test "$disc" "$dir"
  rm -f "$disc"*; measure "$t" sink "$tree_bench" sink "$work/header.iso" "$dir"
  rm -f "$disc"*; "$velmora" sim new "$disc" >/dev/null
  measure "$t" cli sh -c 'd=$1; shift; cd "$0" && exec "$@" -d "sim:$d" *' "$dir" "$disc" "$velmora" burn --no-eject
  rm -f "$disc"*; "$velmora" sim new "$disc" >/dev/null
  measure "$t" cli-test sh -c 'd=$1; shift; cd "$0" && exec "$@" -d "sim:$d" *' "$dir" "$disc" "$velmora" burn --test --no-eject
  rm -f "$disc"*
  measure "$t" cat-file sh -c 'xargs -0 cat <"$1" >"$2" && sync "$2"' sh "$list" "$out"
  rm -f "$out"
  measure "$t" cat-null sh -c 'xargs -0 cat <"$1" >/dev/null' sh "$list"
  measure "$t" xorriso xorriso -outdev "stdio:$out" -map "$dir" / -commit
  rm -f "$out"
  measure "$t" genisoimage genisoimage -quiet -o "$out" "$dir"
  rm -f "$out"
}

for t in a b c; do
  echo "tree $t: warming the page cache, then $reps repetitions ..." >&2
  one_round "$t"
  sed -i "/^$t /d" "$results"
  for ((i = 1; i <= reps; i++)); do one_round "$t"; done
done

python3 - "$results" "$reps" <<'PY'
import statistics, sys
from collections import defaultdict
runs = defaultdict(list)
for line in open(sys.argv[1]):
    tree, tool, wall = line.split()
    runs[tree, tool].append(float(wall))
names = {"a": "700 MB in 150 files", "b": "20,000 files of 1-8 KB", "c": "100,000 files of ~1 KB in 500 folders"}
tools = ("sim", "test", "sink", "cli", "cli-test", "cat-file", "cat-null", "xorriso", "genisoimage")
print(f"medians of {sys.argv[2]} runs, wall seconds")
print(f"{'tree':<40}" + "".join(f"{t:>12}" for t in tools))
med = {}
for tree in "abc":
    row = f"{names[tree]:<40}"
    for tool in tools:
        if runs[tree, tool]:
            med[tree, tool] = statistics.median(runs[tree, tool])
            row += f"{med[tree, tool]:>12.4f}"
        else:
            row += f"{'-':>12}"
    print(row)
print("\nratios")
print(f"{'tree':<40}{'sim/cat-file':>14}{'test/cat-null':>15}{'sink/cat-null':>15}{'sim/xorriso':>13}{'sim/genisoimage':>17}{'cli/cat-file':>14}{'cli-test/cat-null':>19}{'cli/xorriso':>13}")
for tree in "abc":
    r = lambda a, b: f"{med[tree, a] / med[tree, b]:.2f}" if (tree, a) in med and (tree, b) in med else "-"
    print(f"{names[tree]:<40}{r('sim', 'cat-file'):>14}{r('test', 'cat-null'):>15}{r('sink', 'cat-null'):>15}"
          f"{r('sim', 'xorriso'):>13}{r('sim', 'genisoimage'):>17}{r('cli', 'cat-file'):>14}"
          f"{r('cli-test', 'cat-null'):>19}{r('cli', 'xorriso'):>13}")
PY
