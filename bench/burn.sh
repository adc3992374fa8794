#!/usr/bin/env bash
# A 700 MB burn (150 files) side by side with its floor and a peer:
#   velmora   velmora burn onto an unpaced simulated CD-R (a new blank disc each run)
#   velmora-test  the same with --test: every block goes through the component and
#             the pass-through, but the recorder records nothing (the component's own cost)
#   cat       reading the same files (cat to /dev/null), the floor of any burn
#   cat-file  copying the same files into one file, which is what the recorder does
#   xorriso   xorriso writing the same files to a stdio: pseudo drive
# Prints the median wall time, CPU time (user + system) and peak memory of each,
# and velmora's ratios.
#
# usage: bench/burn.sh [REPETITIONS]     (default 5)
#   VELMORA=path/to/velmora   the binary to measure (default build/cli/velmora)
#   BENCH_DIR=folder          where files and discs go (default: a new folder under
#                             /var/tmp, removed at the end; needs ~2.2 GB)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
reps=${1:-5}
velmora=${VELMORA:-$root/build/cli/velmora}
for tool in "$velmora" xorriso /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/setup.sh installs the peers)" >&2; exit 2; }
done
if [ -n "${BENCH_DIR:-}" ]; then work=$BENCH_DIR; mkdir -p "$work"; else
  work=$(mktemp -d /var/tmp/velmora-bench.XXXXXX); trap 'rm -rf "$work"' EXIT; fi
results=$work/results.txt
: >"$results"

echo "making 700 MB in 150 files in $work ..." >&2
python3 "$root/bench/make_tracks.py" "$work/files"
mapfile -d '' files < <(find "$work/files" -type f -print0 | sort -z)

# measure TOOL COMMAND...: appends "TOOL wall cpu peakKiB" to the results.
measure() {
  local tool=$1
  shift
  /usr/bin/time -o "$work/time.txt" -f '%e %U %S %M' "$@" >/dev/null 2>"$work/stderr.txt" || {
    echo "$tool failed:" >&2; cat "$work/stderr.txt" >&2; exit 1; }
  read -r wall user sys peak <"$work/time.txt"
  echo "$tool $wall $(awk -v u="$user" -v s="$sys" 'BEGIN{printf "%.2f", u+s}') $peak" >>"$results"
}

one_round() {
  rm -f "$work/disc" "$work/disc.json" "$work/out.iso"
  "$velmora" sim new "$work/disc" >/dev/null
  measure velmora "$velmora" burn --no-eject -d "sim:$work/disc" "${files[@]}"
  rm -f "$work/disc" "$work/disc.json"
  "$velmora" sim new "$work/disc" >/dev/null
  measure velmora-test "$velmora" burn --test --no-eject -d "sim:$work/disc" "${files[@]}"
  rm -f "$work/disc" "$work/disc.json"
  measure cat sh -c 'cat "$@" >/dev/null' sh "${files[@]}"
  measure cat-file sh -c 'out=$1; shift; cat "$@" >"$out"' sh "$work/out.iso" "${files[@]}"
  rm -f "$work/out.iso"
  measure xorriso xorriso -outdev "stdio:$work/out.iso" -map "$work/files" / -commit
  rm -f "$work/out.iso"
}

echo "warming the page cache, then $reps repetitions ..." >&2
one_round
: >"$results"
for ((i = 1; i <= reps; i++)); do echo "  repetition $i" >&2; one_round; done

python3 - "$results" <<'EOF2'
import statistics, sys
from collections import defaultdict
runs = defaultdict(list)
for line in open(sys.argv[1]):
    tool, wall, cpu, peak = line.split()
    runs[tool].append((float(wall), float(cpu), int(peak)))
print(f"\n700 MB in 150 files  [{len(runs['velmora'])} runs, medians]")
print(f"  {'tool':<10}{'wall s':>9}{'cpu s':>9}{'peak MiB':>10}")
med = {}
for tool in ("velmora", "velmora-test", "cat", "cat-file", "xorriso"):
    m = tuple(statistics.median(x[k] for x in runs[tool]) for k in range(3))
    med[tool] = m
    print(f"  {tool:<10}{m[0]:>9.3f}{m[1]:>9.3f}{m[2] / 1024:>10.1f}")
v, t = med["velmora"][0], med["velmora-test"][0]
for tool in ("cat", "cat-file", "xorriso"):
    print(f"  velmora / {tool}: {v / med[tool][0]:.2f}x wall")
print(f"  velmora-test / cat: {t / med['cat'][0]:.2f}x wall")
EOF2
