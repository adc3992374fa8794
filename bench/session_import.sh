#!/bin/sh
# Importing the last session of a disc: a session of 20,000 files in 200 folders on
# an unpaced simulated recorder, read through the SG_IO shim by
#   velmora burn --test (the plan imports the session; the same burn with --no-import
#   is subtracted, leaving the import's drive reads and parsing), and
#   xorriso -indev (which loads the same session's tree) listing every file, less the
#   same on a disc whose session holds one file (its start and drive probing).
# Prints the median of each over REPS runs and their ratio.
#   bench/session_import.sh [REPS]      (VELMORA=path/to/velmora, BENCH_DIR=folder to keep)
set -eu
reps=${1:-5}
here=$(cd "$(dirname "$0")/.." && pwd)
velmora=${VELMORA:-$here/build/cli/velmora}
work=${BENCH_DIR:-$(mktemp -d /var/tmp/velmora-import-bench.XXXXXX)}
mkdir -p "$work"
cd "$work"

if [ ! -f disc ]; then
    rm -rf tree && mkdir tree
    python3 - <<'PY'
import os
for d in range(200):
    os.makedirs(f"tree/folder{d:03d}", exist_ok=True)
    for i in range(100):
        with open(f"tree/folder{d:03d}/track{i:03d}.mp3", "w") as f:
            f.write("x" * (i + 1))
PY
    "$velmora" sim new disc >/dev/null
    "$velmora" burn -d sim:disc --no-eject -q tree >/dev/null 2>&1
fi
echo one > one.txt
[ -f small ] || { "$velmora" sim new small >/dev/null; "$velmora" burn -d sim:small --no-eject one.txt >/dev/null 2>&1; }

seconds() {  # the wall time of a command, in seconds
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: > import.txt; : > xorriso.txt
run() { "$velmora" sim run disc -- "$@"; }
for _ in $(seq 0 "$reps"); do  # the first round warms the caches and is not counted
    with=$(seconds run "$velmora" burn -d /dev/sr0 --test --no-eject one.txt)
    without=$(seconds run "$velmora" burn -d /dev/sr0 --test --no-eject --no-import one.txt)
    loaded=$(seconds run xorriso -indev /dev/sr0 -find / -type f)
    probed=$(seconds "$velmora" sim run small -- xorriso -indev /dev/sr0 -find / -type f)
    peer=$(echo "$loaded - $probed" | bc -l)
    [ "${warm:-}" ] || { warm=1; continue; }
    echo "$with - $without" | bc -l >> import.txt
    echo "$peer" >> xorriso.txt
done
files=$(run xorriso -indev /dev/sr0 -find / -type f 2>/dev/null | grep -c "^'")
ours=$(median < import.txt); theirs=$(median < xorriso.txt)
printf 'session of %s files, %s runs, medians:\n' "$files" "$reps"
printf '  velmora import (burn --test less --no-import): %.3f s\n' "$ours"
printf '  xorriso -indev listing every file, less 1 file: %.3f s\n' "$theirs"
printf '  velmora / xorriso: %.2f\n' "$(echo "$ours / $theirs" | bc -l)"
[ "${BENCH_DIR:-}" ] || rm -rf "$work"
