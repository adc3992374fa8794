#!/usr/bin/env bash
# Image builds side by side: velmora image, genisoimage and xorriso -as mkisofs
# build the same trees in one run, with cat of the same files as the floor.
# (b) is built a second time with Joliet names (velmora --joliet, the peers -J).
# Prints the median wall time, CPU time (user + system) and peak memory of each
# tool, and velmora's ratios to the fastest peer and to cat.
#
# usage: bench/iso_build.sh [REPETITIONS]     (default 5)
#   VELMORA=path/to/velmora   the binary to measure (default build/cli/velmora)
#   BENCH_DIR=folder          where the trees and images go (default: a new
#                             folder under /var/tmp, removed at the end; needs ~2 GB)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
reps=${1:-5}
velmora=${VELMORA:-$root/build/cli/velmora}
for tool in "$velmora" genisoimage xorriso /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/setup.sh installs the peers)" >&2; exit 2; }
done
if [ -n "${BENCH_DIR:-}" ]; then work=$BENCH_DIR; mkdir -p "$work"; else
  work=$(mktemp -d /var/tmp/velmora-bench.XXXXXX); trap 'rm -rf "$work"' EXIT; fi
results=$work/results.txt
: >"$results"

# --- the trees ------------------------------------------------------------
# Each tree is a folder "tree" inside its own parent, so that every tool puts
# the same directory "tree" into the root of its image.
make_trees() {
  rm -rf "$work/large" "$work/small" "$work/many"
  python3 - "$work" <<'EOF'
import os, random, sys
work = sys.argv[1]
rng = random.Random(7)
def tree(name):
    base = os.path.join(work, name, "tree")
    os.makedirs(base, exist_ok=True)
    return base
def write(path, size):
    with open(path, "wb") as f:
        f.write(rng.randbytes(size))

# (a) 700 MB in 150 files
base = tree("large")
sizes = [rng.randint(3_500_000, 5_833_333) for _ in range(150)]
scale = 700_000_000 / sum(sizes)
for i, s in enumerate(sizes):
    write(os.path.join(base, f"track {i:03d}.mp3"), int(s * scale))

# (b) 20,000 files of 1-4 KB in 200 directories
base = tree("small")
for d in range(200):
    folder = os.path.join(base, f"album {d:03d}")
    os.makedirs(folder)
    for i in range(100):
        write(os.path.join(folder, f"song {i:03d}.mp3"), rng.randint(1024, 4096))

# (c) 100,000 files (header only): 1000 directories of 100 short files
base = tree("many")
for d in range(1000):
    folder = os.path.join(base, f"dir {d:04d}")
    os.makedirs(folder)
    for i in range(100):
        with open(os.path.join(folder, f"file {i:03d}.dat"), "wb") as f:
            f.write(b"x" * (i % 7))
EOF
}

# --- one measured run -----------------------------------------------------
# measure TREE TOOL COMMAND...: runs the command under /usr/bin/time and
# appends "TREE TOOL wall cpu peakKiB" to the results.
measure() {
  local tree=$1 tool=$2
  shift 2
  rm -f "$work/out.iso"
  /usr/bin/time -o "$work/time.txt" -f '%e %U %S %M' "$@" >/dev/null 2>"$work/stderr.txt" || {
    echo "$tool failed on $tree:" >&2; cat "$work/stderr.txt" >&2; exit 1; }
  read -r wall user sys peak <"$work/time.txt"
  echo "$tree $tool $wall $(awk -v u="$user" -v s="$sys" 'BEGIN{printf "%.2f", u+s}') $peak" >>"$results"
  rm -f "$work/out.iso"
}

run_full() {  # the trees whose whole image is built
  local tree=$1 parent=$work/$1
  measure "$tree" velmora "$velmora" image -o "$work/out.iso" "$parent/tree"
  measure "$tree" genisoimage genisoimage -quiet -o "$work/out.iso" "$parent"
  measure "$tree" xorriso xorriso -as mkisofs -quiet -o "$work/out.iso" "$parent"
  measure "$tree" cat sh -c 'find "$1" -type f -print0 | sort -z | xargs -0 cat >"$2"' sh "$parent/tree" "$work/out.iso"
}

run_joliet() {  # the same tree with Joliet names, against the peers' Joliet
  local tree=$1 parent=$work/$1
  measure "$tree-joliet" velmora "$velmora" image --joliet -o "$work/out.iso" "$parent/tree"
  measure "$tree-joliet" genisoimage genisoimage -quiet -J -o "$work/out.iso" "$parent"
  measure "$tree-joliet" xorriso xorriso -as mkisofs -quiet -J -o "$work/out.iso" "$parent"
}

run_header() {  # velmora's header against the peers' size computation (scan and layout, no data)
  local tree=$1 parent=$work/$1
  measure "$tree" velmora "$velmora" image --header-only -o "$work/out.iso" "$parent/tree"
  measure "$tree" genisoimage genisoimage -quiet -print-size "$parent"
  measure "$tree" xorriso xorriso -as mkisofs -quiet -print-size "$parent"
}

echo "making the trees in $work ..." >&2
make_trees
sync
echo "warming the page cache, then $reps repetitions ..." >&2
run_full large; run_full small; run_joliet small; run_header many
: >"$results"
for ((i = 1; i <= reps; i++)); do
  echo "  repetition $i" >&2
  run_full large
  run_full small
  run_joliet small
  run_header many
done

# --- medians and ratios ---------------------------------------------------
python3 - "$results" <<'EOF'
import statistics, sys
from collections import defaultdict
runs = defaultdict(list)
for line in open(sys.argv[1]):
    tree, tool, wall, cpu, peak = line.split()
    runs[(tree, tool)].append((float(wall), float(cpu), int(peak)))
files = {"large": 150, "small": 20000, "small-joliet": 20000, "many": 100000}
titles = {"large": "(a) 700 MB in 150 files, full image",
          "small": "(b) 20,000 files of 1-4 KB in 200 directories, full image",
          "small-joliet": "(b-J) the same 20,000 files with Joliet names (peers: -J)",
          "many": "(c) 100,000 files, header only (peers: -print-size)"}
for tree in ("large", "small", "small-joliet", "many"):
    print(f"\n{titles[tree]}  [{len(runs[(tree, 'velmora')])} runs, medians]")
    print(f"  {'tool':<12}{'wall s':>9}{'cpu s':>9}{'peak MiB':>10}{'KiB/file':>10}")
    med = {}
    for tool in ("velmora", "genisoimage", "xorriso", "cat"):
        r = runs.get((tree, tool))
        if not r:
            continue
        m = tuple(statistics.median(x[k] for x in r) for k in range(3))
        med[tool] = m
        print(f"  {tool:<12}{m[0]:>9.3f}{m[1]:>9.3f}{m[2] / 1024:>10.1f}{m[2] / files[tree]:>10.2f}")
    v = med["velmora"]
    peers = [t for t in ("genisoimage", "xorriso") if t in med]
    fastest = min(peers, key=lambda t: med[t][0])
    ratio = lambda a, b: a / b if b > 0 else float("inf")
    print(f"  velmora / fastest peer ({fastest}): wall {ratio(v[0], med[fastest][0]):.2f}, "
          f"cpu {ratio(v[1], med[fastest][1]):.2f}, memory {ratio(v[2], med[fastest][2]):.2f}")
    for t in peers:
        print(f"  velmora / {t}: wall {ratio(v[0], med[t][0]):.2f}, cpu {ratio(v[1], med[t][1]):.2f}, "
              f"memory {ratio(v[2], med[t][2]):.2f}")
    if "cat" in med:
        print(f"  velmora / cat: wall {ratio(v[0], med['cat'][0]):.2f}, cpu {ratio(v[1], med['cat'][1]):.2f}")
EOF
