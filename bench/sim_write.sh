#!/usr/bin/env bash
# Unpaced WRITE(10) throughput of the simulated recorder in 40,960-byte
# commands, side by side with dd writing the same bytes in the same block size
# to a file in the same folder. Prints the medians and the ratio.
#
# usage: bench/sim_write.sh [MEGABYTES] [REPETITIONS]   (defaults 700, 5)
#   BENCH=path/to/sim_write_bench   (default build/bench/sim_write_bench)
#   BENCH_DIR=folder                where the files go (default: a new folder under /var/tmp)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mb=${1:-700}
reps=${2:-5}
bench=${BENCH:-$root/build/bench/sim_write_bench}
[ -x "$bench" ] || { echo "missing: $bench (scripts/setup.sh builds it)" >&2; exit 2; }
if [ -n "${BENCH_DIR:-}" ]; then work=$BENCH_DIR; mkdir -p "$work"; else
  work=$(mktemp -d /var/tmp/velmora-simbench.XXXXXX); trap 'rm -rf "$work"' EXIT; fi
count=$(( mb * 1000000 / 40960 ))

median() { sort -n | awk '{v[NR]=$1} END {print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }

echo "== simulated recorder: $count WRITE(10) commands of 40960 bytes, $reps runs"
"$bench" "$work" "$mb" "$reps" | tee "$work/sim.txt"
sim=$(awk '/^median WRITE/ {print $4}' "$work/sim.txt")
simclose=$(awk '/^median with close/ {print $5}' "$work/sim.txt")

echo "== dd: the same bytes in 40960-byte blocks to a file"
: >"$work/dd.txt"; : >"$work/ddsync.txt"
dd if=/dev/zero of="$work/dd.out" bs=40960 count=2000 2>/dev/null   # warm up
for i in $(seq "$reps"); do
  rm -f "$work/dd.out"
  start=$(date +%s.%N); dd if=/dev/zero of="$work/dd.out" bs=40960 count="$count" 2>/dev/null; end=$(date +%s.%N)
  echo "$count $start $end" | awk '{printf "%.0f\n", $1*40960/($3-$2)/1e6}' >>"$work/dd.txt"
  rm -f "$work/dd.out"
  start=$(date +%s.%N); dd if=/dev/zero of="$work/dd.out" bs=40960 count="$count" conv=fsync 2>/dev/null; end=$(date +%s.%N)
  echo "$count $start $end" | awk '{printf "%.0f\n", $1*40960/($3-$2)/1e6}' >>"$work/ddsync.txt"
done
rm -f "$work/dd.out"
dd_rate=$(median <"$work/dd.txt")
ddsync_rate=$(median <"$work/ddsync.txt")
echo "dd runs MB/s: $(tr '\n' ' ' <"$work/dd.txt")   with fsync: $(tr '\n' ' ' <"$work/ddsync.txt")"
echo
printf "%-34s %10s %10s %8s\n" "median MB/s" "sim" "dd" "sim/dd"
awk -v a="$sim" -v b="$dd_rate" 'BEGIN {printf "%-34s %10.0f %10.0f %8.2f\n", "writes (no flush)", a, b, a/b}'
awk -v a="$simclose" -v b="$ddsync_rate" 'BEGIN {printf "%-34s %10.0f %10.0f %8.2f\n", "writes + close (fsync)", a, b, a/b}'
